// Conversion of composed rows to the display's pixel format.
#pragma once

#include <cstdint>

#include "base/vector_level.h"

// Converts `count` packed pixels into one display row. Writes exactly count
// times the format's bytes per pixel, and nothing else.
using PixelConverter = void (*)(const uint32_t* source, uint8_t* destination, int32_t count);

void ConvertRow32Rgb(const uint32_t* source, uint8_t* destination, int32_t count);
void ConvertRow32Bgr(const uint32_t* source, uint8_t* destination, int32_t count);
void ConvertRow24Rgb(const uint32_t* source, uint8_t* destination, int32_t count);
void ConvertRow24Bgr(const uint32_t* source, uint8_t* destination, int32_t count);
void ConvertRow565Rgb(const uint32_t* source, uint8_t* destination, int32_t count);
void ConvertRow565Bgr(const uint32_t* source, uint8_t* destination, int32_t count);
void ConvertRow555Rgb(const uint32_t* source, uint8_t* destination, int32_t count);
void ConvertRow555Bgr(const uint32_t* source, uint8_t* destination, int32_t count);

// The converter for a display format, compared on all bits of each mask; null
// for any format outside the table. The alpha mask is not consulted.
PixelConverter SelectPixelConverter(uint32_t bitCount, uint32_t redMask, uint32_t greenMask,
                                    uint32_t blueMask);

// Chooses the path behind each ConvertRow function for `level`.
void ChooseConverterPaths(VectorLevel level);
