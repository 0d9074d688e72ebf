// Asks a PulseAudio server (or PipeWire's pulse server), on a connection of
// our own, how long the samples just written to our playback stream will
// take to reach the listener. SDL's pulse backend keeps its stream to itself,
// so the server's view of that stream is read through introspection. Also
// tells which server it is.
#pragma once

#include <pulse/introspect.h>

#include <cstdint>
#include <string>

// Called on the watch's thread with the stream's latency in microseconds
// (what the server holds queued for it plus the sink's own latency) and when
// it was asked for, by ReadSdlMicroseconds: the server measured it between
// then and the call.
using LatencyReport = void (*)(uint64_t latencyUs, uint64_t askedUs);

// Connects to the default server and asks every `periodMs` milliseconds.
// False when there is no server to ask.
bool StartLatencyWatch(uint32_t periodMs, LatencyReport report);
void StopLatencyWatch();
// Whether the watch's connection to the server failed since it started: the
// server went away.
bool IsLatencyWatchLost();

// The name the default server gives itself ("pulseaudio", or "PulseAudio (on
// PipeWire 0.3.65)" for PipeWire's pulse server); "" when none answers within
// about a second.
std::string ReadPulseServerName();

// The stream's latency as the server reports it. PipeWire's pulse server
// (0.3.65) reports none for any stream, but gives the buffer attributes it
// keeps the stream to: it asks for more whenever a request's worth (minreq)
// has played from a queue of the target length (tlength), so the queue stands
// between the two, on average half a request short of the target.
pa_usec_t ReadStreamLatency(const pa_sink_input_info& info);
