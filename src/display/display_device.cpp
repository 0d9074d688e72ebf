#include "display/display_device.h"

DisplayDevice Display{};

namespace {

// Bits per pixel asked for, best first.
constexpr int32_t ModeBits[] = {32, 24, 16};

const char* FailedStep = "";

int32_t FailOpen(const char* step) {
    FailedStep = step;
    return 0;
}

bool SetAnyDisplayMode(DisplayPlatform& platform) {
    for (const int32_t bits : ModeBits) {
        if (platform.SetDisplayMode(Display.width, Display.height, bits)) {
            return true;
        }
    }
    return false;
}

}  // namespace

int32_t OpenDisplay(const char* title, int32_t width, int32_t height) {
    DisplayPlatform& platform = DisplayServices();
    Display.width = width;
    Display.height = height;
    Display.ddrawLibrary = platform.LoadDisplayLibrary();
    if (Display.ddrawLibrary == 0) {
        return FailOpen("no display available");
    }
    Display.directDraw = platform.CreateDisplayObject(Display.ddrawLibrary);
    if (Display.directDraw == 0) {
        return FailOpen("no display available");
    }
    Display.windowClass = {title, DisplayWindowProc};
    platform.RegisterWindowClass(Display.windowClass.className);
    Display.window = platform.CreateDisplayWindow(Display.windowClass.className, title);
    if (!platform.SetExclusiveFullScreen(Display.window)) {
        return FailOpen("the screen could not be taken");
    }
    if (!SetAnyDisplayMode(platform)) {
        return FailOpen("no 32, 24 or 16-bit display format");
    }
    Display.primarySurface = platform.CreateFlipChain(2);
    if (Display.primarySurface == 0) {
        Display.primarySurface = platform.CreateFlipChain(1);
    }
    if (Display.primarySurface == 0) {
        return FailOpen("no renderer for the display");
    }
    Display.backSurface = platform.GetBackBuffer(Display.primarySurface);
    if (Display.backSurface == 0) {
        return FailOpen("no back buffer for the display");
    }
    DisplayPixelFormat format{};
    if (!platform.ReadPixelFormat(Display.primarySurface, &format) || !format.rgb) {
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

int32_t DisplayWindowProc(DisplayHandle window, const DisplayMessage& message) {
    switch (message.kind) {
        case DisplayMessageKind::Activate:
            Display.appActive = message.param;
            return 0;
        case DisplayMessageKind::Close:
        case DisplayMessageKind::KeyDown:
            // Close requests leave the run going; Esc is latched elsewhere.
            return 0;
        case DisplayMessageKind::SetCursor:
            DisplayServices().HideCursor();
            return 0;
        case DisplayMessageKind::Other:
            break;
    }
    return DisplayServices().HandleMessageByDefault(window, message);
}

void CloseDisplay() {
    DisplayPlatform& platform = DisplayServices();
    if (Display.primarySurface != 0) {
        // The back buffer belongs to the chain and goes with it.
        platform.ReleaseSurface(Display.primarySurface);
        Display.primarySurface = 0;
    }
    if (Display.directDraw != 0) {
        platform.RestoreDisplayMode();
        platform.LeaveExclusiveMode(Display.window);
        platform.ReleaseDisplayObject(Display.directDraw);
        Display.directDraw = 0;
    }
    platform.DestroyDisplayWindow(Display.window);
    if (Display.ddrawLibrary != 0) {
        platform.FreeDisplayLibrary(Display.ddrawLibrary);
        Display.ddrawLibrary = 0;
    }
}
