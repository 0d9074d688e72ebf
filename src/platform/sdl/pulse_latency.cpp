// The server's latency for our own playback stream, read by introspection.
#include "platform/sdl/pulse_latency.h"

#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/sdl/sdl_platform.h"

namespace {

// Learns from the PulseAudio server how much sound it holds ahead of this process's stream.
// StartLatencyWatch connects on a threaded main loop and arms a timer; a tick asks for the list of
// sink inputs, and the answer runs through TakeSinkInput and ReadStreamLatency to the caller's
// report, on the loop's thread. One watch exists at a time, in a global shared with that thread,
// so it is changed under the loop's lock or while the thread isn't running. ReadPulseServerName
// stands apart, with a short-lived loop on the calling thread.
struct LatencyWatch {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_time_event* timer = nullptr;
    pa_usec_t periodUs = 0;
    LatencyReport report = nullptr;
    // True from sending a query until its list ends, so askedUs still belongs to the answers
    // coming in.
    bool requestPending = false;
    uint64_t askedUs = 0;
    std::string processId;
};

LatencyWatch Watch;
// Set on the watch's thread when its connection fails or ends, as when the
// server goes away.
std::atomic<bool> WatchLost{false};

// PulseAudio's largest stream buffer, in bytes.
constexpr unsigned long long MaxStreamBufferBytes = 4u << 20;

void SignalStateChange(pa_context* context, void*) {
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
        WatchLost.store(true);
    }
    pa_threaded_mainloop_signal(Watch.loop, 0);
}

// A byte count the server gives among a stream's properties; 0 when it gives
// none or one beyond any stream buffer.
uint64_t ReadByteProperty(const pa_proplist* properties, const char* name) {
    const char* text = pa_proplist_gets(properties, name);
    if (text == nullptr) {
        return 0;
    }
    char* end = nullptr;
    const unsigned long long bytes = std::strtoull(text, &end, 10);
    // Only a whole decimal number passes: "17640" gives 17640, "17640B" gives 0, and an overflow
    // saturates above the limit and gives 0 too.
    return end == text || *end != '\0' || bytes > MaxStreamBufferBytes ? 0 : bytes;
}

// Our stream is the sink input whose process is this one; libpulse puts the
// process id into every client's properties and the server hands them on to
// the client's streams.
void TakeSinkInput(pa_context*, const pa_sink_input_info* info, int last, void*) {
    // Nonzero marks the end of the list or a failed query; either lets the next tick ask again.
    if (last != 0) {
        Watch.requestPending = false;
        return;
    }
    if (info == nullptr || info->corked) {
        return;
    }
    const char* pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
    if (pid != nullptr && Watch.processId == pid) {
        Watch.report(ReadStreamLatency(*info), Watch.askedUs);
    }
}

void AskForLatency(pa_mainloop_api*, pa_time_event* event, const struct timeval*, void*) {
    if (!Watch.requestPending && pa_context_get_state(Watch.context) == PA_CONTEXT_READY) {
        Watch.askedUs = ReadSdlMicroseconds();
        pa_operation* operation =
            pa_context_get_sink_input_info_list(Watch.context, TakeSinkInput, nullptr);
        if (operation != nullptr) {
            Watch.requestPending = true;
            pa_operation_unref(operation);
        }
    }
    // The timer fires once, so each tick arms the next, even when it sent no query.
    pa_context_rttime_restart(Watch.context, event, pa_rtclock_now() + Watch.periodUs);
}

void FreeWatch() {
    // The context goes first, since disconnecting can call SignalStateChange, which still needs
    // the loop.
    if (Watch.context != nullptr) {
        pa_context_disconnect(Watch.context);
        pa_context_unref(Watch.context);
    }
    if (Watch.loop != nullptr) {
        pa_threaded_mainloop_free(Watch.loop);
    }
    Watch = LatencyWatch{};
}

// How long asking for the server's name, or connecting the watch, may take,
// and the longest wait for one event meanwhile. An answer comes in some ten
// milliseconds; a server that gives none in a second is taken for none.
constexpr pa_usec_t NameDeadlineUs = 1000000;
constexpr pa_usec_t ConnectDeadlineUs = 1000000;
constexpr int NameWaitUs = 100000;

struct NameAnswer {
    std::string name;
    bool given = false;
};

void TakeServerName(pa_context*, const pa_server_info* info, void* answer) {
    NameAnswer& named = *static_cast<NameAnswer*>(answer);
    if (info != nullptr && info->server_name != nullptr) {
        named.name = info->server_name;
    }
    // Set on a failed query too, so the wait ends at once with an empty name.
    named.given = true;
}

// Ends the wait for the watch's connection: its deadline has passed.
void EndConnectWait(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* passed) {
    *static_cast<bool*>(passed) = true;
    pa_threaded_mainloop_signal(Watch.loop, 0);
}

}  // namespace

std::string ReadPulseServerName() {
    pa_mainloop* loop = pa_mainloop_new();
    if (loop == nullptr) {
        return "";
    }
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "pliv server check");
    NameAnswer answer;
    if (context != nullptr &&
        pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        pa_operation* question = nullptr;
        const pa_usec_t deadline = pa_rtclock_now() + NameDeadlineUs;
        while (!answer.given && pa_rtclock_now() < deadline) {
            // Each pass waits at most 0.1 s, so the deadline is checked even when the server stays
            // silent.
            if (pa_mainloop_prepare(loop, NameWaitUs) < 0 || pa_mainloop_poll(loop) < 0 ||
                pa_mainloop_dispatch(loop) < 0) {
                break;
            }
            const pa_context_state_t state = pa_context_get_state(context);
            if (!PA_CONTEXT_IS_GOOD(state)) {
                break;
            }
            if (state == PA_CONTEXT_READY && question == nullptr) {
                question = pa_context_get_server_info(context, TakeServerName, &answer);
            }
        }
        if (question != nullptr) {
            // Keeps a late reply from writing to the local answer.
            pa_operation_cancel(question);
            pa_operation_unref(question);
        }
        pa_context_disconnect(context);
    }
    if (context != nullptr) {
        pa_context_unref(context);
    }
    pa_mainloop_free(loop);
    return answer.name;
}

bool StartLatencyWatch(uint32_t periodMs, LatencyReport report) {
    StopLatencyWatch();
    // Cleared after the stop, whose disconnect itself marks the watch lost.
    WatchLost.store(false);
    Watch.periodUs = static_cast<pa_usec_t>(periodMs) * 1000;
    Watch.report = report;
    Watch.processId = std::to_string(getpid());
    Watch.loop = pa_threaded_mainloop_new();
    if (Watch.loop == nullptr) {
        return false;
    }
    Watch.context = pa_context_new(pa_threaded_mainloop_get_api(Watch.loop), "pliv sync watch");
    if (Watch.context == nullptr) {
        FreeWatch();
        return false;
    }
    pa_context_set_state_callback(Watch.context, SignalStateChange, nullptr);
    if (pa_context_connect(Watch.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(Watch.loop) < 0) {
        FreeWatch();
        return false;
    }
    // Held from the state check to the wait, which releases it while sleeping, so no signal falls
    // between the two.
    pa_threaded_mainloop_lock(Watch.loop);
    bool deadlinePassed = false;
    pa_time_event* deadline = pa_context_rttime_new(
        Watch.context, pa_rtclock_now() + ConnectDeadlineUs, EndConnectWait, &deadlinePassed);
    pa_context_state_t state = pa_context_get_state(Watch.context);
    while (state != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state) && !deadlinePassed &&
           deadline != nullptr) {
        pa_threaded_mainloop_wait(Watch.loop);
        state = pa_context_get_state(Watch.context);
    }
    if (deadline != nullptr) {
        // Freed before the return because its callback points at a local flag.
        pa_threaded_mainloop_get_api(Watch.loop)->time_free(deadline);
    }
    if (state == PA_CONTEXT_READY) {
        Watch.timer =
            pa_context_rttime_new(Watch.context, pa_rtclock_now(), AskForLatency, nullptr);
    }
    // Released before stopping, which waits for the loop's thread, and that thread needs the lock
    // to finish.
    pa_threaded_mainloop_unlock(Watch.loop);
    if (state != PA_CONTEXT_READY) {
        pa_threaded_mainloop_stop(Watch.loop);
        FreeWatch();
        return false;
    }
    return true;
}

// Does nothing when no watch runs. Must not be called from the report, since the loop's thread
// can't wait for itself to end.
void StopLatencyWatch() {
    if (Watch.loop == nullptr) {
        return;
    }
    pa_threaded_mainloop_lock(Watch.loop);
    if (Watch.timer != nullptr) {
        pa_threaded_mainloop_get_api(Watch.loop)->time_free(Watch.timer);
    }
    pa_context_disconnect(Watch.context);
    pa_threaded_mainloop_unlock(Watch.loop);
    pa_threaded_mainloop_stop(Watch.loop);
    FreeWatch();
}

bool IsLatencyWatchLost() {
    return WatchLost.load();
}

// Returns the server's own figure, or when that is 0 an estimate from the stream's buffer
// properties; 0 when those are missing or don't fit together.
pa_usec_t ReadStreamLatency(const pa_sink_input_info& info) {
    const pa_usec_t reported = info.buffer_usec + info.sink_usec;
    if (reported != 0) {
        return reported;
    }
    const uint64_t target = ReadByteProperty(info.proplist, "pulse.attr.tlength");
    const uint64_t request = ReadByteProperty(info.proplist, "pulse.attr.minreq");
    if (target == 0 || request > target) {
        return 0;
    }
    // The queue swings between the target and one request below it, so the middle is taken: 26460
    // less half of 8820 is 22050 bytes, 125 ms at 44100 Hz in 16-bit stereo.
    return pa_bytes_to_usec(target - request / 2, &info.sample_spec);
}
