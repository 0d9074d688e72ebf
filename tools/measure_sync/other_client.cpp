// The instrument's second client: a quiet sine written to the server in
// blocks of a hundredth of a second, with a short target latency.
#include "measure_sync/other_client.h"

#include <pulse/error.h>
#include <pulse/simple.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "lib/sink_recorder.h"
#include "measure_sync/sync_source.h"

namespace {

constexpr int32_t Channels = 2;
constexpr int32_t BlocksPerSecond = 100;
constexpr int32_t BlockFrames = RecordRate / BlocksPerSecond;
// A 440 Hz tone some 30 dB below full scale: heard, and no match for the
// soundtrack.
constexpr double ToneHz = 440;
constexpr double ToneAmplitude = 1000;
constexpr double TwoPi = 6.283185307179586;
// The client waits for its moment in steps of this many microseconds.
constexpr useconds_t WaitStepUs = 10000;

}  // namespace

void RunOtherClient(OtherClient* client) {
    while (!client->stop.load() && client->clock() < client->startAt) {
        usleep(WaitStepUs);
    }
    if (client->stop.load()) {
        return;
    }
    int error = 0;
    pa_simple* stream = ConnectPlayback("other client", RecordRate, OtherClientLatencyMs, &error);
    if (stream == nullptr) {
        client->failure = std::string("can't play the other client: ") + pa_strerror(error);
        return;
    }
    client->connectedAt.store(client->clock());
    std::vector<int16_t> words(static_cast<size_t>(BlockFrames) * Channels);
    int64_t played = 0;
    while (!client->stop.load()) {
        for (int32_t i = 0; i < BlockFrames; ++i) {
            const double phase = TwoPi * ToneHz * static_cast<double>(played + i) / RecordRate;
            const auto value = static_cast<int16_t>(std::lround(ToneAmplitude * std::sin(phase)));
            words[Channels * i] = value;
            words[Channels * i + 1] = value;
        }
        played += BlockFrames;
        if (pa_simple_write(stream, words.data(), words.size() * sizeof(int16_t), &error) < 0) {
            client->failure = std::string("the other client's sound failed: ") + pa_strerror(error);
            break;
        }
    }
    pa_simple_free(stream);
}
