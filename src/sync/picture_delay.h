// How long after a frame's clock is read the frame is seen, reckoned from
// when frames are handed to the screen. A frame is on the screen from when it
// is handed over to when the next one is, and is seen, on average, in the
// middle of that stay. A renderer that then waits for the refresh holds up
// the frame loop, not the frame. A sound side adds this delay to the position
// it reports, so that each frame is composed for the music heard while it is
// seen.
#pragma once

#include <cstdint>

// A stay longer than this is a pause (a hidden window, a stopped process),
// not a frame's time on the screen, and is not counted.
constexpr uint64_t LongestFrameStayUs = 100000;

struct PictureDelay {
    // The running means of a frame's work (from when the frame loop took it
    // up to when it was handed to the screen) and of its stay on the screen.
    double workUs;
    double stayUs;
    int32_t workCount;
    int32_t stayCount;
    uint64_t lastShownUs;
};

// A frame taken up at `takenUs` was handed to the screen at `shownUs`; both
// are microseconds on one steady clock.
void NoteFrameShown(PictureDelay* delay, uint64_t takenUs, uint64_t shownUs);

// The frame's work and half its stay, in whole milliseconds; 0 until a frame
// has been shown.
int32_t ReadPictureDelayMs(const PictureDelay& delay);
