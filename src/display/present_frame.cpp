// Presentation of the composed frame: the window's events, then the frame
// converted into the platform's format and shown.
#include "display/display_device.h"

int32_t PresentFrame(const uint32_t* frame) {
    // Set-up provides the converter last, so without one the window or its
    // renderer may be missing too: nothing of the display is touched then.
    if (Display.converter == nullptr) {
        return 0;
    }
    TakeDisplayEvents();
    if (Display.appActive == 0) {
        SystemServices().Sleep(1);
        return 1;
    }
    DisplayPlatform& platform = DisplayServices();
    LockedFrame locked{};
    if (!platform.LockFrame(&locked)) {
        return 0;
    }
    const uint32_t* source = frame;
    uint8_t* row = locked.pixels;
    for (int32_t y = 0; y < Display.height; ++y) {
        Display.converter(source, row, Display.width);
        source += Display.width;
        row += locked.pitch;
    }
    platform.ShowFrame();
    SystemServices().Sleep(0);
    return 1;
}
