// The picture's delay from the times frames are handed to the screen.
#include "sync/picture_delay.h"

#include <algorithm>
#include <cmath>

namespace {

// The weight of a new span in its running mean once the first few have been
// averaged evenly: some twenty frames, a third of a second, smooth out the
// scatter of a frame's work without hiding a change for long.
constexpr int32_t EvenlyAveragedSpans = 20;
constexpr double MicrosecondsPerMillisecond = 1000;

void AddSpan(double* mean, int32_t* count, double span) {
    *count = std::min(*count + 1, EvenlyAveragedSpans);
    *mean += (span - *mean) / *count;
}

}  // namespace

void NoteFrameShown(PictureDelay* delay, uint64_t takenUs, uint64_t shownUs) {
    if (shownUs >= takenUs && shownUs - takenUs <= LongestFrameStayUs) {
        AddSpan(&delay->workUs, &delay->workCount, static_cast<double>(shownUs - takenUs));
    }
    if (delay->lastShownUs != 0 && shownUs > delay->lastShownUs &&
        shownUs - delay->lastShownUs <= LongestFrameStayUs) {
        AddSpan(&delay->stayUs, &delay->stayCount,
                static_cast<double>(shownUs - delay->lastShownUs));
    }
    delay->lastShownUs = shownUs;
}

int32_t ReadPictureDelayMs(const PictureDelay& delay) {
    return static_cast<int32_t>(
        std::lround((delay.workUs + delay.stayUs / 2) / MicrosecondsPerMillisecond));
}
