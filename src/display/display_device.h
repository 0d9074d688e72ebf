// The full-screen display: set-up, the window's procedure, teardown and
// presentation of the composed frame.
#pragma once

#include <cstdint>

#include "display/pixel_converters.h"
#include "platform/platform.h"

using DisplayWindowProcedure = int32_t (*)(DisplayHandle window, const DisplayMessage& message);

struct DisplayWindowClass {
    const char* className;
    DisplayWindowProcedure procedure;
};

// The one display state of the program. Set-up fills it step by step and
// keeps whatever it obtained, also when a later step fails, for teardown.
struct DisplayDevice {
    DisplayHandle window;
    int32_t width;
    int32_t height;
    DisplayWindowClass windowClass;
    DisplayHandle ddrawLibrary;
    DisplayHandle directDraw;
    DisplayHandle primarySurface;
    DisplayHandle backSurface;
    int32_t appActive;
    PixelConverter converter;
};

extern DisplayDevice Display;

// Takes the screen at width by height in 32, 24 or 16 bits per pixel.
// 1 when ready for presentation, 0 when a step failed.
int32_t OpenDisplay(const char* title, int32_t width, int32_t height);
// What the last failed OpenDisplay could not get, as a short phrase.
const char* DisplayFailure();
int32_t DisplayWindowProc(DisplayHandle window, const DisplayMessage& message);
// Gives the display back and releases everything in reverse order.
void CloseDisplay();

// Pumps the window's messages and, while the program is active, converts the
// frame into the back buffer and flips it. 1 when handled, 0 when the back
// buffer could not be locked or the display was never set up.
int32_t PresentFrame(const uint32_t* frame);
