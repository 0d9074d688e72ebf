// The sound services on SDL2_mixer.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

SoundPlatform& SdlSoundServices();

// The audio drivers SDL is to try, in order, or null for SDL's own order.
// SDL tries PulseAudio before PipeWire; where PipeWire serves the sound (its
// pulse server names it), PipeWire's own backend keeps the pictures nearer
// the music, so it goes first. So it does where no pulse server answers but
// PipeWire's socket is there: SDL would settle on ALSA, open nothing and
// play no sound. Drivers the user named (`userDrivers`, from
// SDL_AUDIODRIVER, set even if empty) stay as they are.
const char* ChooseAudioDrivers(const char* userDrivers, const std::string& pulseServerName,
                               bool pipeWireListens);

// Whether PipeWire's socket is in its runtime folder.
bool IsPipeWireListening();

// A performance-counter reading in microseconds. The counter runs at a
// gigahertz here: multiplied by a million whole, it would overflow after five
// hours of uptime, so the whole seconds and the rest are converted apart.
uint64_t ConvertCounterToMicroseconds(uint64_t counter, uint64_t frequency);
