// The picture side of the fault probe: the time the demo's cross-fade shows
// on the screen, sampled through a fault.
#include <unistd.h>

#include "fault_probe/fault_probe.h"
#include "lib/screen_fade.h"

namespace {

constexpr int32_t MicrosecondsPerMs = 1000;

}  // namespace

std::vector<PictureSample> WatchPictures(Display* display, double seconds, int32_t intervalMs) {
    std::vector<PictureSample> samples;
    std::vector<uint32_t> grab(GrabPixelCount);
    std::vector<uint32_t> previous;
    const double start = ReadWallSeconds();
    while (ReadWallSeconds() - start < seconds) {
        const double before = ReadWallSeconds();
        if (!GrabStrips(display, &grab)) {
            FailProbe("can't read the screen at 32 bits a pixel");
        }
        const double at = (before + ReadWallSeconds()) / 2;
        const bool changed = grab != previous;
        const double pictureMs =
            changed || samples.empty() ? ReadFadeTime(grab) : samples.back().pictureMs;
        samples.push_back({at, pictureMs, changed});
        previous = grab;
        usleep(static_cast<useconds_t>(intervalMs * MicrosecondsPerMs));
    }
    return samples;
}
