#include <SDL.h>
#include <gtest/gtest.h>

#include "display/pixel_converters.h"
#include "platform/sdl/sdl_platform.h"

namespace {

// How each SDL format counts as a display mode, and the converter its masks
// then select. Bits are bytes per pixel times 8, whatever SDL calls them, and
// SDL names packed 24-bit formats by byte order in memory.
TEST(DescribeSdlPixelFormat, CountsBytesAndKeepsTheFormatsMasks) {
    struct Case {
        const char* name;
        uint32_t sdlFormat;
        bool rgb;
        uint32_t bitCount;
        PixelConverter converter;
    };
    const Case cases[] = {
        {"RGB888", SDL_PIXELFORMAT_RGB888, true, 32, ConvertRow32Rgb},
        {"ARGB8888", SDL_PIXELFORMAT_ARGB8888, true, 32, ConvertRow32Rgb},  // alpha ignored
        {"BGR888", SDL_PIXELFORMAT_BGR888, true, 32, ConvertRow32Bgr},
        {"BGR24", SDL_PIXELFORMAT_BGR24, true, 24, ConvertRow24Rgb},
        {"RGB24", SDL_PIXELFORMAT_RGB24, true, 24, ConvertRow24Bgr},
        {"RGB565", SDL_PIXELFORMAT_RGB565, true, 16, ConvertRow565Rgb},
        {"BGR565", SDL_PIXELFORMAT_BGR565, true, 16, ConvertRow565Bgr},
        {"RGB555", SDL_PIXELFORMAT_RGB555, true, 16, ConvertRow555Rgb},
        {"BGR555", SDL_PIXELFORMAT_BGR555, true, 16, ConvertRow555Bgr},
        {"RGBA8888", SDL_PIXELFORMAT_RGBA8888, true, 32, nullptr},
        {"RGB332", SDL_PIXELFORMAT_RGB332, true, 8, nullptr},
        {"INDEX8", SDL_PIXELFORMAT_INDEX8, false, 8, nullptr},
        {"YV12", SDL_PIXELFORMAT_YV12, false, 0, nullptr},
    };
    for (const Case& c : cases) {
        const DisplayPixelFormat format = DescribeSdlPixelFormat(c.sdlFormat);
        EXPECT_EQ(format.rgb, c.rgb) << c.name;
        EXPECT_EQ(format.bitCount, c.bitCount) << c.name;
        EXPECT_EQ(SelectPixelConverter(format.bitCount, format.redMask, format.greenMask,
                                       format.blueMask),
                  c.converter)
            << c.name;
    }
}

}  // namespace
