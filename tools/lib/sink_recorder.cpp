// The recorder of a sink's monitor that the sync instrument and the fault
// probe share.
#include "lib/sink_recorder.h"

#include <pulse/error.h>
#include <pulse/simple.h>
#include <unistd.h>

namespace {

constexpr int32_t RecordChannels = 2;
// The recording is read a hundredth of a second at a time.
constexpr int32_t ReadsPerSecond = 100;
constexpr int32_t ReadFrames = RecordRate / ReadsPerSecond;
constexpr int32_t MsPerSecond = 1000;
constexpr double SecondsPerMicrosecond = 1e-6;
// How long a recorder that follows the server waits before it looks for the
// server again.
constexpr useconds_t ReconnectWaitUs = 50000;

pa_simple* ConnectRecorder(const SinkRecorder& recorder, int* error) {
    const pa_sample_spec spec{PA_SAMPLE_S16LE, static_cast<uint32_t>(RecordRate), RecordChannels};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(RecordRate * recorder.pieceMs / MsPerSecond *
                                          RecordChannels * sizeof(int16_t));
    return pa_simple_new(nullptr, recorder.client, PA_STREAM_RECORD, recorder.source.c_str(),
                         "sink monitor", &spec, nullptr, &attr, error);
}

void SetFailure(SinkRecorder* recorder, const std::string& message) {
    std::lock_guard<std::mutex> guard(recorder->lock);
    recorder->failure = message;
}

// Reads until stopped or until the stream fails; false when it failed.
bool ReadSession(SinkRecorder* recorder, pa_simple* stream, int32_t session, double* frames) {
    int16_t buffer[ReadFrames * RecordChannels];
    int error = 0;
    while (!recorder->stop.load()) {
        if (pa_simple_read(stream, buffer, sizeof buffer, &error) < 0) {
            if (!recorder->followServer) {
                SetFailure(recorder, std::string("recording failed: ") + pa_strerror(error));
            }
            return false;
        }
        const double now = recorder->clock();
        const pa_usec_t latency = pa_simple_get_latency(stream, &error);
        *frames += ReadFrames;
        std::lock_guard<std::mutex> guard(recorder->lock);
        for (int32_t i = 0; i < ReadFrames; ++i) {
            recorder->recording.samples.push_back(
                (buffer[RecordChannels * i] + buffer[RecordChannels * i + 1]) * 0.5f);
        }
        recorder->recording.reads.push_back(
            {*frames, now - static_cast<double>(latency) * SecondsPerMicrosecond, session});
    }
    return true;
}

void RecordSource(SinkRecorder* recorder) {
    double frames = 0;
    int32_t session = 0;
    while (!recorder->stop.load()) {
        int error = 0;
        pa_simple* stream = ConnectRecorder(*recorder, &error);
        if (stream == nullptr) {
            if (!recorder->followServer) {
                SetFailure(recorder,
                           "can't record \"" + recorder->source + "\": " + pa_strerror(error));
                return;
            }
            usleep(ReconnectWaitUs);
            continue;
        }
        const bool read = ReadSession(recorder, stream, ++session, &frames);
        pa_simple_free(stream);
        if (!read && !recorder->followServer) {
            return;
        }
    }
}

}  // namespace

void StartSinkRecorder(SinkRecorder* recorder) {
    recorder->thread = std::thread(RecordSource, recorder);
}

Recording StopSinkRecorder(SinkRecorder* recorder) {
    recorder->stop.store(true);
    recorder->thread.join();
    std::lock_guard<std::mutex> guard(recorder->lock);
    return std::move(recorder->recording);
}
