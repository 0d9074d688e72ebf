#include "display/display_device.h"

int32_t PresentFrame(const uint32_t* frame) {
    // Set-up provides the converter last, so without one some surface may be
    // missing too: nothing of the display is touched then.
    if (Display.converter == nullptr) {
        return 0;
    }
    DisplayPlatform& platform = DisplayServices();
    DisplayMessage message{};
    while (platform.TakeDisplayMessage(Display.window, &message)) {
        Display.windowClass.procedure(Display.window, message);
    }
    if (Display.appActive == 0) {
        SystemServices().Sleep(1);
        return 1;
    }
    platform.RestoreSurface(Display.primarySurface);
    LockedSurface locked{};
    if (!platform.LockSurface(Display.backSurface, &locked)) {
        return 0;
    }
    const uint32_t* source = frame;
    uint8_t* row = locked.address;
    for (int32_t y = 0; y < Display.height; ++y) {
        Display.converter(source, row, Display.width);
        source += Display.width;
        row += locked.pitch;
    }
    platform.UnlockSurface(Display.backSurface, locked.address);
    platform.FlipSurface(Display.primarySurface);
    SystemServices().Sleep(0);
    return 1;
}
