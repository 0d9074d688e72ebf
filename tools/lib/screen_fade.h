// Reads the demo's time from the background cross-fade in strips of the
// screen, for the tools that watch the demo from outside.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <vector>

#include "compositing/frame_store.h"

// The screen is read in full-width strips, a grab holding all their pixels
// in strip order.
constexpr int32_t StripCount = 5;
constexpr int32_t StripHeight = 2;
constexpr int32_t GrabPixelCount = StripCount * StripHeight * ScreenWidth;

// Puts the backgrounds, from the data folder (the current one), into their
// slots and background frames, and finds the strips' pixels that tell the
// weight of each background's fade into the next.
void PrepareFadeReading();

// Reads the strips of `display`'s screen into `grab` (GrabPixelCount
// pixels); false when the screen can't be read at 32 bits a pixel.
bool GrabStrips(Display* display, std::vector<uint32_t>* grab);

// The fade's time within the backgrounds' cycle, in ms, that the grab
// shows; negative when it shows none clearly.
double ReadFadeTime(const std::vector<uint32_t>& grab);
