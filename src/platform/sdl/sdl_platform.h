// The real platform on SDL2 and libvorbisfile.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// Installs the SDL services as the active platform. Esc presses are latched
// from the event stream, and SIGINT and SIGTERM count as Esc, so a terminal's
// interrupt ends the run through the orderly shutdown.
void UseSdlPlatform();
DisplayPlatform& SdlDisplayServices();
// Whether the connection to the X server was lost: then nothing of SDL's
// video may be given back.
bool SdlDisplayWasLost();
// SDL's steady counter in microseconds, the one clock of the sound side's
// facts and of the display's frame times.
uint64_t ReadSdlMicroseconds();
// How long after a frame's clock is read the frame is seen, on average, in
// milliseconds: its composing until it is handed to the screen, and half its
// time there.
int32_t ReadSdlPictureDelayMs();
