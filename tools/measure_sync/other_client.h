// The instrument's second client of the sound server, as a browser tab or a
// notification is: a quiet tone played into the default sink at a short
// latency of its own, which the sink then runs at, under the demo's stream
// too.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// The latency the other client asks for, as `pacat --latency-msec=15` does.
constexpr int32_t OtherClientLatencyMs = 15;

struct OtherClient {
    double (*clock)() = nullptr;
    // When the client is to start, and when its stream was there, by
    // `clock`; negative until then.
    double startAt = 0;
    std::atomic<double> connectedAt{-1};
    std::atomic<bool> stop{false};
    std::string failure;  // set by the client before it ends
};

// Waits for `client.startAt`, then plays the tone until `client.stop` is set.
void RunOtherClient(OtherClient* client);
