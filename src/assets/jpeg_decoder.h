// Decoding of one JPEG file into 8-bit samples, through libjpeg's standard
// error manager (its messages prefixed with the file's path) and stdio source
// with the library's default parameters.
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

// The largest picture taken, checked on the header before anything is
// allocated: far above any background or sprite, far below what would fill
// the memory (the slot's words of the largest come to 256 MiB).
constexpr uint32_t PictureSideLimit = 16384;
constexpr uint64_t PicturePixelLimit = uint64_t{1} << 26;

// Returns only with the whole image decoded. Every failure ends the run
// through ExitFatally with status 1, naming the file; the library's warnings
// name it too, and decoding goes on.
DecodedJpeg DecodeJpegFile(const char* path);

// Picture memory that could not be had: one line on stderr, status 1.
[[noreturn]] void FailImageAllocation(uint64_t bytes);
