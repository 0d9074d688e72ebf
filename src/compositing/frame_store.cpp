// The frame store and the copies into it.
#include "compositing/frame_store.h"

#include <cstddef>

#include "assets/image_slots.h"

// Static storage, so every frame holds zeros until something is written to it.
alignas(64) PackedPixel FrameStore[FrameCount * FrameWords];

void ClearFrame(PackedPixel* frame) {
    for (int32_t i = 0; i < FrameWords; ++i) {
        frame[i] = 0;
    }
}

// A picture smaller than the screen leaves the frame's remaining words as they were.
void CopySlotToFrame(int32_t slot, int32_t frame) {
    const ImageSlot& image = ImageSlotTable[slot];
    const int32_t cw = image.width < ScreenWidth ? image.width : ScreenWidth;
    const int32_t ch = image.height < ScreenHeight ? image.height : ScreenHeight;
    PackedPixel* target = BackgroundFrame(frame);
    for (int32_t r = 0; r < ch; ++r) {
        // Rows step by the picture's full width even when clipped: at 800 wide, row 2 is read from
        // word 1600 and written from word 1280.
        const PackedPixel* source = image.pixels + static_cast<size_t>(r) * image.width;
        for (int32_t c = 0; c < cw; ++c) {
            target[r * ScreenWidth + c] = source[c];
        }
    }
}
