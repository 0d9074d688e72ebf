// The screen-grab loop that the sync instrument and the fault probe share.
#include "lib/screen_grab.h"

#include <unistd.h>

#include "lib/screen_fade.h"
#include "platform/platform.h"

// A window can go between being listed and being asked about, as the
// demo's does while it ends; Xlib's own handler would end the watcher for
// that. Any other error still ends it.
namespace {
int IgnoreGoneWindow(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow) {
        return 0;
    }
    char reason[256];
    XGetErrorText(display, error->error_code, reason, sizeof reason);
    ExitFatally(1, "%s: the display refused a request: %s", ProgramName, reason);
}
}  // namespace

Display* OpenScreen() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        ExitFatally(1, "%s: can't open the display", ProgramName);
    }
    XSetErrorHandler(IgnoreGoneWindow);
    return display;
}

std::vector<PictureSample> WatchPictures(Display* display, ReadClock clock, double until,
                                         int32_t intervalUs) {
    std::vector<PictureSample> samples;
    std::vector<uint32_t> grab(GrabPixelCount);
    std::vector<uint32_t> previous;
    while (clock() < until) {
        const double before = clock();
        if (!GrabStrips(display, &grab)) {
            ExitFatally(1, "%s: can't read the screen at 32 bits a pixel", ProgramName);
        }
        const double at = (before + clock()) / 2;
        // A grab like the one before shows the same fade: it is not read again.
        const bool changed = grab != previous;
        const double pictureMs =
            changed || samples.empty() ? ReadFadeTime(grab) : samples.back().pictureMs;
        samples.push_back({at, pictureMs, changed});
        previous.swap(grab);
        grab.resize(GrabPixelCount);
        usleep(static_cast<useconds_t>(intervalUs));
    }
    return samples;
}
