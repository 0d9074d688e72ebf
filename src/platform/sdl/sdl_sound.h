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

// The length of graph cycle to ask PipeWire for, as "frames/rate", or empty
// to leave it be. PipeWire runs its graph in cycles of the shortest length
// any running stream asks for, and SDL asks for its whole buffer: alone, the
// demo got cycles a buffer long. Then each buffer SDL mixed waited a whole
// cycle more before it played, which nothing reports: the pictures ran a
// buffer (50 ms) ahead of the sound, and half a buffer ahead in cycles half
// as long. In cycles of a quarter of the buffer it was within 5 ms, and
// within 10 ms in cycles of an eighth, as when a stream with a shorter buffer
// plays beside it. So on SDL's PipeWire backend (`driver`) the demo asks for
// a quarter of its buffer, unless the user set PipeWire's own variable
// (`userLatency`).
std::string ChoosePipeWireLatency(const char* driver, const char* userLatency, int bufferFrames,
                                  int rate);

// Whether PipeWire's socket is in its runtime folder.
bool IsPipeWireListening();
