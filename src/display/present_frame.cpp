// Presentation of the composed frame: the window's events, then the frame
// converted into the platform's format and shown.
#include "display/display_device.h"

bool PresentFrame(const uint32_t* frame) {
    // Set-up provides the converter last, so without one the window or its
    // renderer may be missing too: nothing of the display is touched then.
    if (DemoDisplay.converter == nullptr) {
        return false;
    }
    TakeDisplayEvents();
    if (DemoDisplay.appActive == 0) {
        SystemServices().Sleep(1);
        return true;
    }
    DisplayPlatform& platform = DisplayServices();
    LockedFrame locked{};
    if (!platform.LockFrame(&locked)) {
        return false;
    }
    const uint32_t* source = frame;
    uint8_t* row = locked.pixels;
    for (int32_t y = 0; y < DemoDisplay.height; ++y) {
        DemoDisplay.converter(source, row, DemoDisplay.width);
        source += DemoDisplay.width;
        row += locked.pitch;
    }
    platform.ShowFrame();
    SystemServices().Sleep(0);
    return true;
}
