// Decoding of one JPEG file into 8-bit samples, through libjpeg's standard
// error manager and stdio source with the library's default parameters.
#pragma once

#include <cstdint>

struct DecodedJpeg {
    int32_t width;
    int32_t height;
    // 1 for a greyscale file, 3 for a colour file (red, green, blue).
    int32_t components;
    // width × height × 3 bytes from malloc, bottom row first, rows width × 3
    // bytes apart; a greyscale file fills only the first width bytes of a row.
    // The caller frees it.
    uint8_t* samples;
};

// Returns only with the whole image decoded. Every failure writes one line on
// stderr and ends the process with status 1.
DecodedJpeg DecodeJpegFile(const char* path);

// Picture memory that could not be had: one line on stderr, status 1.
[[noreturn]] void FailImageAllocation(uint64_t bytes);
