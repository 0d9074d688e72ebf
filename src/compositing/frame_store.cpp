#include "compositing/frame_store.h"

alignas(64) PackedPixel FrameStore[FrameCount * FrameWords];
PackedPixel* CompositionFrame = nullptr;

void ClearFrame(PackedPixel* frame) {
    for (int32_t i = 0; i < FrameWords; ++i) {
        frame[i] = 0;
    }
}

void CopyFrame(const PackedPixel* source, PackedPixel* destination) {
    for (int32_t i = 0; i < FrameWords; ++i) {
        destination[i] = source[i];
    }
}
