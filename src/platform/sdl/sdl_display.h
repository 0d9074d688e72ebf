// The pure parts of the SDL display: how a pixel format counts as a display
// mode, what a window's event means to the demo, and where the frame lands
// on the screen.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "platform/platform.h"

// An SDL pixel format as display set-up reads it: bits counted as bytes per
// pixel times 8, the format's own masks, no alpha. All zero when unknown.
DisplayPixelFormat DescribeSdlPixelFormat(uint32_t sdlFormat);

// What an SDL window event means to the demo: the window is active while it
// is shown, whichever window has the keyboard.
DisplayEvent TranslateSdlWindowEvent(uint8_t sdlWindowEvent);

// The largest rectangle of the frame's aspect that fits the output, centred;
// what is left over shows as black bars.
SDL_Rect FitFrame(int outputWidth, int outputHeight, int frameWidth, int frameHeight);
