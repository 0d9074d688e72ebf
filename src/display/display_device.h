// The full-screen display: set-up, the window's events, teardown and
// presentation of the composed frame.
#pragma once

#include <cstdint>

#include "display/pixel_converters.h"
#include "platform/platform.h"

// The one display state of the program. Set-up fills it step by step; what
// the platform obtained before a failed step stays with the platform until
// teardown.
struct DisplayDevice {
    int32_t width;
    int32_t height;
    // Whether set-up reached the screen, and so teardown has it to give back.
    bool screenOpen;
    // Nonzero while the window is shown on the screen, whichever window has
    // the keyboard; 0 until it is first shown, and while it is hidden or
    // minimised.
    int32_t appActive;
    PixelConverter converter;
};

extern DisplayDevice DemoDisplay;

// Takes the screen, or a window of width by height when `windowed`, for
// frames of width by height in 32, 24 or 16 bits per pixel. True when ready
// for presentation, false when a step failed.
bool OpenDisplay(const char* title, int32_t width, int32_t height, bool windowed);
// What the last failed OpenDisplay could not get, as a short phrase.
const char* DisplayFailure();
// Acts on one event of the window.
void HandleDisplayEvent(DisplayEvent event);
// Acts on the window's pending events, which may show or hide it; nothing
// when the display was never set up.
void TakeDisplayEvents();
// Waits up to `ms` milliseconds for the window's next event and acts on it
// and on any others pending; nothing when the display was never set up.
void AwaitDisplayEvent(uint32_t ms);
// Gives back whatever set-up obtained, also after a failed step.
void CloseDisplay();

// Takes the window's pending events and, while the window is shown,
// converts the frame into the locked frame and shows it. True when handled,
// false when the frame could not be locked or the display was never set up.
bool PresentFrame(const uint32_t* frame);
