// The table of decoded pictures: sprites in slots 0 to 9, backgrounds in 10
// to 16, held as packed pixels from loading until shutdown.
#pragma once

#include <cstdint>

#include "assets/packed_pixel.h"

struct ImageSlot {
    int32_t width;
    int32_t height;
    // width × height words, top row first; null when the slot is empty.
    PackedPixel* pixels;
};

constexpr int32_t ImageSlotCount = 256;
// Where the demo keeps its pictures in the table.
constexpr int32_t SpriteSlotBase = 0;
constexpr int32_t SpriteSlotCount = 10;
constexpr int32_t BackgroundSlotBase = 10;
constexpr int32_t BackgroundSlotCount = 7;

extern ImageSlot ImageSlotTable[ImageSlotCount];

// Empties every slot's pixel reference without releasing anything.
void ClearImageSlots();
// Fills a slot from a colour file, alpha 0. A greyscale file is taken as
// grey: its value goes to red, green and blue.
void LoadColourImage(const char* path, int32_t slot);
// Fills a slot from a colour file and puts the grey values of a second file of
// the same size into bits 24-31. A colour alpha file gives the first sample
// (red) of each pixel.
void LoadSpriteImage(const char* colourPath, const char* alphaPath, int32_t slot);
void FreeImageSlots();
