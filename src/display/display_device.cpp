// Display set-up, the window's events and teardown.
#include "display/display_device.h"

DisplayDevice DemoDisplay{};

namespace {

// Bits per pixel asked for, best first.
constexpr int32_t PixelDepths[] = {32, 24, 16};
// Renderers asked for by their back buffers: one that waits for the
// screen's refresh first, then any.
constexpr int32_t RendererBackBuffers[] = {2, 1};

const char* FailedStep = "";

bool FailOpen(const char* step) {
    FailedStep = step;
    return false;
}

// The first depth the screen takes, and at that depth the best renderer on
// offer: a depth the screen refuses is passed over at once, and once a depth
// is taken only the renderers are tried.
RendererOutcome CreateBestRenderer(DisplayPlatform& platform, DisplayPixelFormat* format) {
    RendererOutcome outcome = RendererOutcome::DepthRefused;
    for (const int32_t bits : PixelDepths) {
        for (const int32_t backBuffers : RendererBackBuffers) {
            outcome = platform.CreateRenderer(bits, backBuffers, format);
            if (outcome != RendererOutcome::RendererRefused) {
                break;
            }
        }
        if (outcome != RendererOutcome::DepthRefused) {
            break;
        }
    }
    return outcome;
}

}  // namespace

bool OpenDisplay(const char* title, int32_t width, int32_t height, bool windowed) {
    DisplayPlatform& platform = DisplayServices();
    DemoDisplay.width = width;
    DemoDisplay.height = height;
    const WindowOutcome window = platform.OpenWindow(title, width, height, windowed);
    DemoDisplay.screenOpen = window != WindowOutcome::NoScreen;
    if (window == WindowOutcome::NoScreen) {
        return FailOpen("no display available");
    }
    if (window == WindowOutcome::NotTaken) {
        return FailOpen("the screen could not be taken");
    }
    DisplayPixelFormat format{};
    switch (CreateBestRenderer(platform, &format)) {
        case RendererOutcome::DepthRefused:
            return FailOpen("no 32, 24 or 16-bit display format");
        case RendererOutcome::RendererRefused:
            return FailOpen("no renderer for the display");
        case RendererOutcome::Created:
            break;
    }
    if (!format.rgb) {
        return FailOpen("the display's pixel format is not RGB");
    }
    DemoDisplay.converter =
        SelectPixelConverter(format.bitCount, format.redMask, format.greenMask, format.blueMask);
    if (DemoDisplay.converter == nullptr) {
        return FailOpen("the display's pixel format is not supported");
    }
    return true;
}

const char* DisplayFailure() {
    return FailedStep;
}

void HandleDisplayEvent(DisplayEvent event) {
    switch (event) {
        case DisplayEvent::BecameActive:
            DemoDisplay.appActive = 1;
            break;
        case DisplayEvent::BecameInactive:
            DemoDisplay.appActive = 0;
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
    if (DemoDisplay.converter == nullptr) {
        return;
    }
    DisplayPlatform& platform = DisplayServices();
    DisplayEvent event{};
    while (platform.TakeEvent(&event, 0)) {
        HandleDisplayEvent(event);
    }
}

void AwaitDisplayEvent(uint32_t ms) {
    if (DemoDisplay.converter == nullptr) {
        return;
    }
    DisplayEvent event{};
    if (DisplayServices().TakeEvent(&event, ms)) {
        HandleDisplayEvent(event);
        TakeDisplayEvents();
    }
}

void CloseDisplay() {
    if (DemoDisplay.screenOpen) {
        DisplayServices().CloseWindow();
        DemoDisplay.screenOpen = false;
    }
    // Nothing is presented on a display that is given back.
    DemoDisplay.converter = nullptr;
}
