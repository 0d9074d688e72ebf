// The real platform on SDL2 and SDL2_mixer.
#pragma once

#include "platform/platform.h"

// Installs the SDL services as the active platform. Esc presses are latched
// from the event stream, and SIGINT and SIGTERM count as Esc, so a terminal's
// interrupt ends the run through the orderly shutdown.
void UseSdlPlatform();
DisplayPlatform& SdlDisplayServices();
// Whether the connection to the X server was lost: then nothing of SDL's
// video may be given back.
bool SdlDisplayWasLost();
