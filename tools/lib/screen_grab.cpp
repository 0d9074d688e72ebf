// The screen-grab loop that the sync instrument and the fault probe share.
#include "lib/screen_grab.h"

#include <unistd.h>

#include "lib/screen_fade.h"
#include "platform/platform.h"

Display* OpenScreen() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        ExitFatally(1, "%s: can't open the display", ProgramName);
    }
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
