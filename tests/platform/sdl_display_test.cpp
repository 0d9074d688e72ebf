// Tests of the SDL display: what counts as a screen, how SDL's pixel formats
// count, and where the frame lands.
#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "display/pixel_converters.h"
#include "platform/sdl/sdl_display.h"
#include "platform/sdl/sdl_platform.h"

namespace {

// SDL picks a video driver that shows nothing by itself when there is no
// display; that counts as no screen, and the refused opening holds nothing.
TEST(SdlDisplay, ADriverThatShowsNothingIsNoScreen) {
    for (const char* driver : {"offscreen", "dummy"}) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
        EXPECT_EQ(SdlDisplayServices().OpenWindow("Pliv", 640, 480, true), WindowOutcome::NoScreen)
            << driver;
        EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u) << driver;
    }
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
}

// The window is active while it is shown: keyboard focus going elsewhere,
// with the window still on the screen, keeps the frames coming, and only
// hiding or minimising the window stops them.
TEST(TranslateSdlWindowEvent, ActiveMeansShownNotFocused) {
    struct Case {
        SDL_WindowEventID sdlEvent;
        DisplayEvent event;
    };
    const Case cases[] = {
        {SDL_WINDOWEVENT_SHOWN, DisplayEvent::BecameActive},
        {SDL_WINDOWEVENT_EXPOSED, DisplayEvent::BecameActive},
        {SDL_WINDOWEVENT_RESTORED, DisplayEvent::BecameActive},
        {SDL_WINDOWEVENT_HIDDEN, DisplayEvent::BecameInactive},
        {SDL_WINDOWEVENT_MINIMIZED, DisplayEvent::BecameInactive},
        {SDL_WINDOWEVENT_FOCUS_LOST, DisplayEvent::Other},
        {SDL_WINDOWEVENT_FOCUS_GAINED, DisplayEvent::Other},
        {SDL_WINDOWEVENT_CLOSE, DisplayEvent::CloseRequested},
        {SDL_WINDOWEVENT_ENTER, DisplayEvent::Other},
        {SDL_WINDOWEVENT_LEAVE, DisplayEvent::Other},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TranslateSdlWindowEvent(c.sdlEvent), c.event) << int(c.sdlEvent);
    }
}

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

TEST(FitFrame, KeepsTheAspectAndCentres) {
    struct Case {
        int outputWidth, outputHeight;
        SDL_Rect expected;
    };
    const Case cases[] = {
        {640, 480, {0, 0, 640, 480}},     {1024, 768, {0, 0, 1024, 768}},
        {1280, 720, {160, 0, 960, 720}},  {1920, 1080, {240, 0, 1440, 1080}},
        {1366, 768, {171, 0, 1024, 768}}, {800, 800, {0, 100, 800, 600}},
        {1280, 1024, {0, 32, 1280, 960}}, {320, 200, {27, 0, 266, 200}},
        {641, 480, {0, 0, 640, 480}},     {1, 1, {0, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        const SDL_Rect r = FitFrame(c.outputWidth, c.outputHeight, 640, 480);
        EXPECT_EQ((std::vector<int>{r.x, r.y, r.w, r.h}),
                  (std::vector<int>{c.expected.x, c.expected.y, c.expected.w, c.expected.h}))
            << c.outputWidth << "x" << c.outputHeight;
    }
}

}  // namespace
