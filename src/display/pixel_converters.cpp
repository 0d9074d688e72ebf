#include "display/pixel_converters.h"

namespace {

// Display rows have no alignment beyond their pixel size: words are stored
// byte by byte, low byte first.
void Store16(uint8_t* destination, uint32_t value) {
    destination[0] = static_cast<uint8_t>(value);
    destination[1] = static_cast<uint8_t>(value >> 8);
}

void Store32(uint8_t* destination, uint32_t value) {
    destination[0] = static_cast<uint8_t>(value);
    destination[1] = static_cast<uint8_t>(value >> 8);
    destination[2] = static_cast<uint8_t>(value >> 16);
    destination[3] = static_cast<uint8_t>(value >> 24);
}

}  // namespace

void ConvertRow32Rgb(const uint32_t* source, uint8_t* destination, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        Store32(destination + 4 * i, source[i]);
    }
}

void ConvertRow32Bgr(const uint32_t* source, uint8_t* destination, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t v = source[i];
        Store32(destination + 4 * i, ((v & 0xFFu) << 16) | (v & 0xFF00u) | ((v >> 16) & 0xFFu));
    }
}

void ConvertRow24Rgb(const uint32_t* source, uint8_t* destination, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t v = source[i];
        uint8_t* out = destination + 3 * i;
        out[0] = static_cast<uint8_t>(v);
        out[1] = static_cast<uint8_t>(v >> 8);
        out[2] = static_cast<uint8_t>(v >> 16);
    }
}

void ConvertRow24Bgr(const uint32_t* source, uint8_t* destination, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t v = source[i];
        uint8_t* out = destination + 3 * i;
        out[0] = static_cast<uint8_t>(v >> 16);
        out[1] = static_cast<uint8_t>(v >> 8);
        out[2] = static_cast<uint8_t>(v);
    }
}

void ConvertRow565Rgb(const uint32_t* source, uint8_t* destination, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t v = source[i];
        Store16(destination + 2 * i,
                ((v >> 8) & 0xF800u) | ((v >> 5) & 0x07E0u) | ((v >> 3) & 0x001Fu));
    }
}

void ConvertRow565Bgr(const uint32_t* source, uint8_t* destination, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t v = source[i];
        Store16(destination + 2 * i,
                ((v & 0xF8u) << 8) | ((v >> 5) & 0x07E0u) | ((v >> 19) & 0x001Fu));
    }
}

void ConvertRow555Rgb(const uint32_t* source, uint8_t* destination, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t v = source[i];
        Store16(destination + 2 * i,
                ((v >> 9) & 0x7C00u) | ((v >> 6) & 0x03E0u) | ((v >> 3) & 0x001Fu));
    }
}

void ConvertRow555Bgr(const uint32_t* source, uint8_t* destination, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t v = source[i];
        Store16(destination + 2 * i,
                ((v & 0xF8u) << 7) | ((v >> 6) & 0x03E0u) | ((v >> 19) & 0x001Fu));
    }
}

PixelConverter SelectPixelConverter(uint32_t bitCount, uint32_t redMask, uint32_t greenMask,
                                    uint32_t blueMask) {
    const bool rgb8 = redMask == 0x00FF0000u && greenMask == 0x0000FF00u && blueMask == 0x000000FFu;
    const bool bgr8 = redMask == 0x000000FFu && greenMask == 0x0000FF00u && blueMask == 0x00FF0000u;
    switch (bitCount) {
        case 32:
            return rgb8 ? ConvertRow32Rgb : bgr8 ? ConvertRow32Bgr : nullptr;
        case 24:
            return rgb8 ? ConvertRow24Rgb : bgr8 ? ConvertRow24Bgr : nullptr;
        case 16:
            if (greenMask == 0x07E0u) {
                if (redMask == 0xF800u && blueMask == 0x001Fu) {
                    return ConvertRow565Rgb;
                }
                if (redMask == 0x001Fu && blueMask == 0xF800u) {
                    return ConvertRow565Bgr;
                }
            } else if (greenMask == 0x03E0u) {
                if (redMask == 0x7C00u && blueMask == 0x001Fu) {
                    return ConvertRow555Rgb;
                }
                if (redMask == 0x001Fu && blueMask == 0x7C00u) {
                    return ConvertRow555Bgr;
                }
            }
            return nullptr;
        default:
            return nullptr;
    }
}
