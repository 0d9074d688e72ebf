// Which of SDL's audio backends the demo plays through, and the graph cycles
// it asks PipeWire for: settled before the mixer opens its device.
#pragma once

#include <string>

// The audio drivers SDL is to try, in order, or null for SDL's own order.
// SDL tries PulseAudio before PipeWire; where PipeWire serves the sound (its
// pulse server names it), PipeWire's own backend keeps the pictures nearer
// the music, so it goes first. So it does where no pulse server answers but
// PipeWire's socket is there: SDL would settle on ALSA and play no sound.
// Drivers the user named (`userDrivers`, from SDL_AUDIODRIVER, set even if
// empty) stay as they are: SDL ignores a hint then.
const char* ChooseAudioDrivers(const char* userDrivers, const std::string& pulseServerName,
                               bool pipeWireListens);

// Whether PipeWire's socket is in its runtime folder (PIPEWIRE_RUNTIME_DIR,
// else XDG_RUNTIME_DIR).
bool IsPipeWireListening();

// Gives SDL the drivers ChooseAudioDrivers names, before SDL's audio starts;
// the sound servers are asked only when the choice is the demo's to make.
void PreferAudioDrivers();

// PipeWire runs its graph in cycles of the shortest length any playing
// stream asks for, and SDL asks for its whole buffer; in cycles that long
// each buffer waits a cycle more before it plays than the mixed frames tell.
// So on SDL's PipeWire backend (`driver`, the one SDL settled on) this asks
// for cycles of a quarter of the mixer's buffer, through the variable
// PipeWire reads for each stream a process opens, unless the user set it.
// Called after SDL's audio started and before the mixer opens its device.
void RequestPipeWireCycles(const char* driver, int bufferFrames, int rate);
