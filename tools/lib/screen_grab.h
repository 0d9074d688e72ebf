// Watches the demo's cross-fade on the screen: grabs its strips every few
// milliseconds and reads the fade's time from each grab that changed.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <vector>

#include "lib/sink_recorder.h"

// The cross-fade's time within the backgrounds' cycle, in ms, at a moment.
struct PictureSample {
    double at;         // the middle of the grab, by the watch's clock
    double pictureMs;  // negative when the grab showed no fade clearly
    bool changed;      // whether the grab differs from the one before
};

// The X display that DISPLAY names, whose screen the demo fills; one that
// can't be opened ends the run.
Display* OpenScreen();

// Grabs `display`'s screen every `intervalUs` until `clock` reaches `until`;
// the fade's reading must have been prepared (PrepareFadeReading). A screen
// that can't be read at 32 bits a pixel ends the run.
std::vector<PictureSample> WatchPictures(Display* display, ReadClock clock, double until,
                                         int32_t intervalUs);
