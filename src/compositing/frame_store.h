// The frame store: every full-screen picture of the demo in one block.
#pragma once

#include <cstdint>

// Blue in bits 0-7, green 8-15, red 16-23; alpha in 24-31 for sprite images,
// zero in every composed frame.
using PackedPixel = uint32_t;

constexpr int32_t ScreenWidth = 640;
constexpr int32_t ScreenHeight = 480;
constexpr int32_t FrameWords = ScreenWidth * ScreenHeight;
constexpr int32_t FrameCount = 8;

// Frame 0 is the composition frame, frames 1 to 7 the background frames.
extern PackedPixel FrameStore[FrameCount * FrameWords];

// Every drawing step and the presentation reach frame 0 through this.
extern PackedPixel* CompositionFrame;

inline PackedPixel* BackgroundFrame(int32_t index) {
    return FrameStore + index * FrameWords;
}

void ClearFrame(PackedPixel* frame);
void CopyFrame(const PackedPixel* source, PackedPixel* destination);
