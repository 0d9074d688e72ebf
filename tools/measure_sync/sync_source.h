// A source whose picture and sound are together by construction, for the
// sync instrument to measure itself against: it plays the soundtrack on the
// sound server and shows, in a window over the screen, the background
// cross-fade of the moment the server says is being heard.
#pragma once

#include <pulse/simple.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// The system's monotonic clock in seconds: the source's pictures, the screen
// grabs and the recording are all dated by it.
double ReadSeconds();

// A stereo 16-bit playback stream called `name` on the default sink, asking
// the server to keep `queueMs` queued; null when it can't be made, with the
// reason in `error`.
pa_simple* ConnectPlayback(const char* name, int32_t rate, uint32_t queueMs, int* error);

struct SyncSource {
    // The queue the source asks the server to keep; the sink runs at a
    // latency that follows it.
    uint32_t queueMs = 0;
    std::atomic<bool> stop{false};
    std::string failure;  // set by the source's threads before they end
};

// Plays `track` (mono, at `rate`) and draws its cross-fade until `source.stop`
// is set. The backgrounds must be in the frame store.
void RunSyncSource(const std::vector<float>& track, int32_t rate, SyncSource* source);
