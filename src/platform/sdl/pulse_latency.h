// Asks a PulseAudio server (or PipeWire's pulse server), on a connection of
// our own, how long the samples just written to our playback stream will
// take to reach the listener. SDL's pulse backend keeps its stream to itself,
// so the server's view of that stream is read through introspection. Also
// tells which server it is.
#pragma once

#include <cstdint>
#include <string>

// Called on the watch's thread with the stream's latency in microseconds:
// what the server holds queued for it plus the sink's own latency.
using LatencyReport = void (*)(uint64_t latencyUs);

// Connects to the default server and asks every `periodMs` milliseconds.
// False when there is no server to ask.
bool StartLatencyWatch(uint32_t periodMs, LatencyReport report);
void StopLatencyWatch();

// The name the default server gives itself ("pulseaudio", or "PulseAudio (on
// PipeWire 0.3.65)" for PipeWire's pulse server); "" when none answers within
// about a second.
std::string ReadPulseServerName();
