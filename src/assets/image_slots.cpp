// The image slot table: decoded pictures as packed pixels.
#include "assets/image_slots.h"

#include <cstdlib>

#include "assets/jpeg_decoder.h"
#include "platform/platform.h"

// Turns decoded JPEG samples into packed pixel words and owns them in one global table. A sprite
// load runs the colour load first, then merges a second picture into the top byte of the words
// already stored. A null pixel pointer alone marks a slot as empty, so width and height mean
// nothing then.
ImageSlot ImageSlotTable[ImageSlotCount];

// Drops the pointers without freeing them, so pictures still loaded would leak; FreeImageSlots is
// the call that releases.
void ClearImageSlots() {
    for (ImageSlot& slot : ImageSlotTable) {
        slot.pixels = nullptr;
    }
}

void LoadColourImage(const char* path, int32_t slot) {
    ImageSlot& image = ImageSlotTable[slot];
    std::free(image.pixels);
    // Nulled before decoding, because a failed load can leave by an exception, as under the fuzz
    // targets, and the next load or FreeImageSlots would free the old block again.
    image.pixels = nullptr;

    const DecodedJpeg decoded = DecodeJpegFile(path);
    const int32_t w = decoded.width;
    const int32_t h = decoded.height;
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    PackedPixel* pixels = static_cast<PackedPixel*>(std::malloc(count * sizeof(PackedPixel)));
    if (pixels == nullptr) {
        FailImageAllocation(count * sizeof(PackedPixel));
    }
    image.width = w;
    image.height = h;
    image.pixels = pixels;

    const size_t rowBytes = static_cast<size_t>(w) * 3;
    for (int32_t i = 0; i < h; ++i) {
        const uint8_t* row = decoded.samples + static_cast<size_t>(i) * rowBytes;
        // The decoder delivers the bottom row first, so this flips to top row first: with h = 4,
        // decoded row 0 lands in row 3.
        PackedPixel* out = pixels + static_cast<size_t>(h - 1 - i) * static_cast<size_t>(w);
        for (int32_t j = 0; j < w; ++j) {
            if (decoded.components == 3) {
                const uint8_t* b = row + static_cast<size_t>(j) * 3;
                // Samples 0x10, 0x20, 0x30 become 0x00102030.
                out[j] = static_cast<PackedPixel>(b[0]) << 16 |
                         static_cast<PackedPixel>(b[1]) << 8 | b[2];
            } else {
                const PackedPixel grey = row[j];
                out[j] = grey << 16 | grey << 8 | grey;
            }
        }
    }
    std::free(decoded.samples);
}

void LoadSpriteImage(const char* colourPath, const char* alphaPath, int32_t slot) {
    LoadColourImage(colourPath, slot);
    ImageSlot& image = ImageSlotTable[slot];

    const DecodedJpeg alpha = DecodeJpegFile(alphaPath);
    if (alpha.width != image.width || alpha.height != image.height) {
        std::free(alpha.samples);
        ExitFatally(1, "%s: alpha picture \"%s\" is %dx%d, its colour picture \"%s\" %dx%d",
                    ProgramName, alphaPath, alpha.width, alpha.height, colourPath, image.width,
                    image.height);
    }
    const int32_t w = alpha.width;
    const int32_t h = alpha.height;
    // A greyscale row has its grey values side by side; a colour row gives
    // the first sample of each pixel.
    const size_t step = alpha.components == 3 ? 3 : 1;
    // The decoder spaces rows three bytes a pixel even for greyscale, so the stride doesn't depend
    // on step.
    const size_t rowBytes = static_cast<size_t>(w) * 3;
    for (int32_t i = 0; i < h; ++i) {
        const uint8_t* row = alpha.samples + static_cast<size_t>(i) * rowBytes;
        PackedPixel* out = image.pixels + static_cast<size_t>(h - 1 - i) * static_cast<size_t>(w);
        for (int32_t j = 0; j < w; ++j) {
            // OR suffices because the colour load left bits 24-31 zero: 0x00102030 with alpha 0x80
            // becomes 0x80102030.
            out[j] |= static_cast<PackedPixel>(row[static_cast<size_t>(j) * step]) << 24;
        }
    }
    std::free(alpha.samples);
}

void FailImageAllocation(uint64_t bytes) {
    ExitFatally(1, "Couldn't allocate %llu bytes for image data",
                static_cast<unsigned long long>(bytes));
}

void FreeImageSlots() {
    for (ImageSlot& slot : ImageSlotTable) {
        if (slot.pixels != nullptr) {
            std::free(slot.pixels);
            // Nulling lets a later load or a second call here run without a double free.
            slot.pixels = nullptr;
        }
    }
}
