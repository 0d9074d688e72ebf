// The sound services on SDL2's audio and libvorbisfile.
#pragma once

#include "platform/platform.h"

SoundPlatform& SdlSoundServices();

// Whether SDL's audio may be shut down: not once the sound side gave up
// waiting for a hung sound server to take its device back, when shutting it
// down would wait for that server for ever.
bool CanQuitSdlAudio();
