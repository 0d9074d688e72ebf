// Display set-up, the window's events and teardown.
#include "display/display_device.h"

DisplayDevice Display{};

namespace {

// Bits per pixel asked for, best first.
constexpr int32_t PixelDepths[] = {32, 24, 16};
// Renderers asked for by their back buffers: one that waits for the
// screen's refresh first, then any.
constexpr int32_t RendererBackBuffers[] = {2, 1};

const char* FailedStep = "";

int32_t FailOpen(const char* step) {
    FailedStep = step;
    return 0;
}

bool UseAnyPixelDepth(DisplayPlatform& platform) {
    for (const int32_t bits : PixelDepths) {
        if (platform.UsePixelDepth(bits)) {
            return true;
        }
    }
    return false;
}

bool CreateAnyRenderer(DisplayPlatform& platform) {
    for (const int32_t backBuffers : RendererBackBuffers) {
        if (platform.CreateRenderer(backBuffers)) {
            return true;
        }
    }
    return false;
}

}  // namespace

int32_t OpenDisplay(const char* title, int32_t width, int32_t height, bool windowed) {
    DisplayPlatform& platform = DisplayServices();
    Display.width = width;
    Display.height = height;
    Display.screenOpen = platform.OpenScreen();
    if (!Display.screenOpen) {
        return FailOpen("no display available");
    }
    if (!platform.OpenWindow(title, width, height, windowed)) {
        return FailOpen("the screen could not be taken");
    }
    if (!UseAnyPixelDepth(platform)) {
        return FailOpen("no 32, 24 or 16-bit display format");
    }
    if (!CreateAnyRenderer(platform)) {
        return FailOpen("no renderer for the display");
    }
    DisplayPixelFormat format{};
    if (!platform.ReadPixelFormat(&format) || !format.rgb) {
        return FailOpen("the display's pixel format is not RGB");
    }
    Display.converter =
        SelectPixelConverter(format.bitCount, format.redMask, format.greenMask, format.blueMask);
    if (Display.converter == nullptr) {
        return FailOpen("the display's pixel format is not supported");
    }
    return 1;
}

const char* DisplayFailure() {
    return FailedStep;
}

void HandleDisplayEvent(DisplayEvent event) {
    switch (event) {
        case DisplayEvent::BecameActive:
            Display.appActive = 1;
            break;
        case DisplayEvent::BecameInactive:
            Display.appActive = 0;
            break;
        case DisplayEvent::PointerEntered:
            DisplayServices().HidePointer();
            break;
        case DisplayEvent::CloseRequested:
            // Only Esc ends the run.
        case DisplayEvent::Other:
            break;
    }
}

void TakeDisplayEvents() {
    // Set-up provides the converter last, so without one the window may be
    // missing too.
    if (Display.converter == nullptr) {
        return;
    }
    DisplayPlatform& platform = DisplayServices();
    DisplayEvent event{};
    while (platform.TakeEvent(&event)) {
        HandleDisplayEvent(event);
    }
}

void CloseDisplay() {
    if (Display.screenOpen) {
        DisplayServices().CloseScreen();
        Display.screenOpen = false;
    }
    // Nothing is presented on a display that is given back.
    Display.converter = nullptr;
}
