// Which of SDL's audio backends the demo plays through, and the buffers it
// asks the sound servers for: settled before SDL's audio comes up.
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

// The drivers ChooseAudioDrivers names for SDL's audio to come up on, or
// null for those the user named or SDL's own order; the sound servers are
// asked only when the choice is the demo's to make.
const char* ChooseSdlAudioDrivers();

// What the demo asks of the servers for its stream, through the variables
// their client libraries read for every stream a process opens (and no
// other library in the demo opens one), unless the user set them:
// - PipeWire runs its graph in cycles of the shortest length any playing
//   stream asks for, and SDL's PipeWire backend asks for its whole buffer;
//   in cycles that long each buffer waits a cycle more before it plays than
//   the mixed frames tell. So PipeWire is asked for cycles of a quarter of
//   the device's buffer.
// - SDL's PulseAudio backend asks the server to keep one buffer queued, 46
//   ms, which a moment's delay of the audio thread or the server's under
//   load lets run dry: a gap in the sound. The server is asked to keep
//   `PulseQueueMs` queued instead; the position counts what it holds.
// Called before SDL's audio starts, on the thread that starts the sound side.
void RequestServerBuffers(int bufferFrames, int rate);

constexpr int PulseQueueMs = 150;

// The cycle PipeWire is asked to run its graph at (PIPEWIRE_LATENCY, "frames/
// rate", as the demo or the user set it), in frames at `rate`; 0 if not set.
int32_t ReadPipeWireCycleFrames(int32_t rate);
