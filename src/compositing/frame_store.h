// The frame store: every full-screen picture of the demo in one block.
#pragma once

#include <cstdint>

#include "assets/packed_pixel.h"

constexpr int32_t ScreenWidth = 640;
constexpr int32_t ScreenHeight = 480;
constexpr int32_t FrameWords = ScreenWidth * ScreenHeight;
constexpr int32_t FrameCount = 8;

// Frame 0 is the composition frame, frames 1 to 7 the background frames.
constexpr int32_t FirstBackgroundFrame = 1;
extern PackedPixel FrameStore[FrameCount * FrameWords];

// Frame 0, which every drawing step and the presentation reach through this.
inline constexpr PackedPixel* CompositionFrame = FrameStore;

inline PackedPixel* BackgroundFrame(int32_t index) {
    return FrameStore + index * FrameWords;
}

void ClearFrame(PackedPixel* frame);
// Copies the image slot's picture, clipped to the screen, into the top-left
// corner of frame `frame` of the frame store.
void CopySlotToFrame(int32_t slot, int32_t frame);
