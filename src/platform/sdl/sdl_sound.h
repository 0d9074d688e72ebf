// The sound services on SDL2_mixer.
#pragma once

#include "platform/platform.h"

SoundPlatform& SdlSoundServices();
