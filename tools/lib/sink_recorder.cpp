// The recorder of a sink's monitor that the sync instrument and the fault
// probe share.
#include "lib/sink_recorder.h"

#include <pulse/error.h>
#include <pulse/pulseaudio.h>
#include <unistd.h>

namespace {

constexpr int32_t RecordChannels = 2;
constexpr int32_t BytesPerFrame = RecordChannels * sizeof(int16_t);
constexpr int32_t MsPerSecond = 1000;
constexpr double SecondsPerMicrosecond = 1e-6;
// How long the recorder's loop waits for the server at a time, before it
// looks whether it is to stop and asks the server for its timing again.
constexpr int LoopWaitUs = 10000;
constexpr double AskEverySeconds = 1.0 / RecordReadsPerSecond;
// How long a recorder that follows the server waits before it looks for the
// server again.
constexpr useconds_t ReconnectWaitUs = 50000;

// One connection to the server and its recording stream.
struct Session {
    SinkRecorder* recorder;
    pa_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    int32_t number = 0;
    // The frames recorded before this session, and up to now.
    double baseFrames = 0;
    double* frames = nullptr;
    // Whether the server is being asked for its timing, and since when.
    bool asking = false;
    double askedAt = 0;
};

void SetFailure(SinkRecorder* recorder, const std::string& message) {
    std::lock_guard<std::mutex> guard(recorder->lock);
    recorder->failure = message;
}

// Runs the loop once, waiting a moment at most; false when it failed.
bool RunLoopOnce(Session* session) {
    return pa_mainloop_prepare(session->loop, LoopWaitUs) >= 0 &&
           pa_mainloop_poll(session->loop) >= 0 && pa_mainloop_dispatch(session->loop) >= 0;
}

// Runs the loop until `ready` holds; false when the connection or the stream
// failed first, or the recorder was stopped.
template <typename Ready>
bool AwaitReady(Session* session, Ready ready) {
    while (!session->recorder->stop.load()) {
        const pa_context_state_t context = pa_context_get_state(session->context);
        const pa_stream_state_t stream = session->stream != nullptr
                                             ? pa_stream_get_state(session->stream)
                                             : PA_STREAM_UNCONNECTED;
        if (!PA_CONTEXT_IS_GOOD(context) || stream == PA_STREAM_FAILED ||
            stream == PA_STREAM_TERMINATED) {
            return false;
        }
        if (ready()) {
            return true;
        }
        if (!RunLoopOnce(session)) {
            return false;
        }
    }
    return false;
}

// Takes what the stream holds into the recording.
void TakeRecorded(Session* session) {
    SinkRecorder* recorder = session->recorder;
    while (pa_stream_readable_size(session->stream) > 0) {
        const void* data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(session->stream, &data, &bytes) < 0 || bytes == 0) {
            break;
        }
        const size_t frames = bytes / BytesPerFrame;
        {
            std::lock_guard<std::mutex> guard(recorder->lock);
            for (size_t i = 0; i < frames; ++i) {
                // A hole in the stream is recorded as silence.
                const int16_t* frame = data != nullptr
                                           ? static_cast<const int16_t*>(data) + RecordChannels * i
                                           : nullptr;
                recorder->recording.samples.push_back(
                    frame != nullptr ? (frame[0] + frame[1]) * 0.5f : 0.0f);
            }
        }
        *session->frames += static_cast<double>(frames);
        pa_stream_drop(session->stream);
    }
}

// The server's timing, asked for at `askedAt`: it had written `write_index`
// into the stream, and the sink it monitors had rendered `sink_usec` ahead
// of what it plays. So the frame at the write index less that lead (and the
// source's own latency) was being played as the server answered, between
// the question and this answer. Dated so, the reads do not move when the
// sink's latency does, as another client makes it; libpulse's interpolated
// latency would settle on a change only over some seconds.
void NoteTiming(pa_stream* stream, int success, void* userdata) {
    Session* session = static_cast<Session*>(userdata);
    session->asking = false;
    const pa_timing_info* timing = pa_stream_get_timing_info(stream);
    if (success == 0 || timing == nullptr || timing->write_index_corrupt != 0) {
        return;
    }
    SinkRecorder* recorder = session->recorder;
    const double answeredAt = (session->askedAt + recorder->clock()) / 2;
    const double leadSeconds =
        (static_cast<double>(timing->sink_usec) - static_cast<double>(timing->source_usec)) *
        SecondsPerMicrosecond;
    const double playing = session->baseFrames +
                           static_cast<double>(timing->write_index / BytesPerFrame) -
                           leadSeconds * RecordRate;
    std::lock_guard<std::mutex> guard(recorder->lock);
    recorder->recording.reads.push_back({playing, answeredAt, session->number});
}

// Asks the server for its timing, a hundred times a second at most.
void AskTiming(Session* session) {
    const double now = session->recorder->clock();
    if (session->asking || now - session->askedAt < AskEverySeconds) {
        return;
    }
    pa_operation* asked = pa_stream_update_timing_info(session->stream, NoteTiming, session);
    if (asked != nullptr) {
        session->asking = true;
        session->askedAt = now;
        pa_operation_unref(asked);
    }
}

// Connects and records until stopped or until the connection fails; false
// when it failed, with the reason.
bool RecordSession(Session* session, std::string* failure) {
    SinkRecorder* recorder = session->recorder;
    pa_mainloop_api* api = pa_mainloop_get_api(session->loop);
    session->context = pa_context_new(api, recorder->client);
    if (session->context == nullptr ||
        pa_context_connect(session->context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0 ||
        !AwaitReady(session,
                    [&] { return pa_context_get_state(session->context) == PA_CONTEXT_READY; })) {
        *failure = "can't record \"" + recorder->source + "\": " +
                   (session->context != nullptr ? pa_strerror(pa_context_errno(session->context))
                                                : "no connection");
        return false;
    }
    const pa_sample_spec spec{PA_SAMPLE_S16LE, static_cast<uint32_t>(RecordRate), RecordChannels};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize =
        static_cast<uint32_t>(RecordRate * recorder->pieceMs / MsPerSecond * BytesPerFrame);
    session->stream = pa_stream_new(session->context, "sink monitor", &spec, nullptr);
    const pa_stream_flags_t flags = PA_STREAM_ADJUST_LATENCY;
    if (session->stream == nullptr ||
        pa_stream_connect_record(session->stream, recorder->source.c_str(), &attr, flags) < 0 ||
        !AwaitReady(session,
                    [&] { return pa_stream_get_state(session->stream) == PA_STREAM_READY; })) {
        *failure = "can't record \"" + recorder->source +
                   "\": " + pa_strerror(pa_context_errno(session->context));
        return false;
    }
    AwaitReady(session, [&] {
        TakeRecorded(session);
        AskTiming(session);
        return false;
    });
    if (recorder->stop.load()) {
        return true;
    }
    *failure = std::string("recording failed: ") + pa_strerror(pa_context_errno(session->context));
    return false;
}

void CloseSession(Session* session) {
    if (session->stream != nullptr) {
        pa_stream_disconnect(session->stream);
        pa_stream_unref(session->stream);
    }
    if (session->context != nullptr) {
        pa_context_disconnect(session->context);
        pa_context_unref(session->context);
    }
    pa_mainloop_free(session->loop);
}

void RecordSource(SinkRecorder* recorder) {
    double frames = 0;
    int32_t number = 0;
    while (!recorder->stop.load()) {
        Session session{recorder};
        session.loop = pa_mainloop_new();
        session.number = ++number;
        session.baseFrames = frames;
        session.frames = &frames;
        std::string failure;
        const bool recorded = RecordSession(&session, &failure);
        CloseSession(&session);
        if (recorded) {
            return;
        }
        if (!recorder->followServer) {
            SetFailure(recorder, failure);
            return;
        }
        usleep(ReconnectWaitUs);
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
