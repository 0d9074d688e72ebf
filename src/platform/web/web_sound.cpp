// The sound services in a browser: the soundtrack, decoded by the page, loops
// in an AudioBufferSourceNode, and the position heard is reckoned by the
// heard-position model from the output's clocks: its timestamps while they
// hold together, else its current time less its latencies.
#include <emscripten.h>

#include <cmath>
#include <cstdint>

#include "platform/web/web_boundary.h"
#include "platform/web/web_platform.h"
#include "sync/heard_position.h"
#include "sync/output_clock.h"

namespace {

// Whether the page has a running audio context for the run.
EM_JS(int, IsPageSoundReady, (), { return Module.web.sound.ready() ? 1 : 0; });
// The loop length in milliseconds of the file the page decoded at `path`, or
// 0 when it has none.
EM_JS(int, OpenPageSoundtrack, (const char* path),
      { return Module.web.sound.open(UTF8ToString(path)); });
// Plays the soundtrack from `ms`: the stream the page started on the gesture
// when it plays from there, else a new one.
EM_JS(void, StartPageSoundtrack, (int ms), { Module.web.sound.start(ms); });
EM_JS(void, StopPageSoundtrack, (), { Module.web.sound.stop(); });
EM_JS(void, ClosePageSound, (), { Module.web.sound.close(); });
// The facts of the moment, written by the page into `facts`.
EM_JS(void, ReadPageSoundFacts, (PageSoundFacts * facts), { Module.web.sound.readFacts(facts); });

// The output's step when the browser does not give its base latency: 512 frames.
constexpr double DefaultStepFrames = 512;

constexpr double MicrosecondsPerMillisecond = 1000.0;
constexpr double MillisecondsPerSecond = 1000.0;

struct WebSoundState {
    bool ready = false;
    int32_t lengthMs = 0;
    bool open = false;
    // The position last asked for, not yet handed to the page: the stream
    // starts when its position is first read.
    bool startPending = false;
    bool playing = false;
    int32_t baseMs = 0;
    StampWatch stamps{};
};

WebSoundState Sound;

class WebSound final : public SoundPlatform {
public:
    // The browser chooses its own buffers, rate and mixing.
    void SetMixBufferLength(int32_t) override {}
    void InitSound(int32_t, int32_t) override {
        Sound = WebSoundState{};
        Sound.ready = IsPageSoundReady() != 0;
    }

    // The page decoded the data set's soundtrack when it loaded it: the
    // stream is found by its name.
    SoundStream OpenLoopingStream(const char* path, const uint8_t*, size_t) override {
        if (!Sound.ready || Sound.open) {
            return 0;
        }
        Sound.lengthMs = OpenPageSoundtrack(path);
        Sound.open = Sound.lengthMs > 0;
        return Sound.open ? 1 : 0;
    }

    void PlayStream(SoundStream stream) override { AskPosition(stream, 0); }

    void SetStreamPosition(SoundStream stream, int32_t ms) override {
        if (ms >= 0) {
            AskPosition(stream, ms);
        }
    }

    int32_t ReadStreamPosition(SoundStream stream) override {
        if (!IsOpen(stream) || !(Sound.playing || Sound.startPending)) {
            return 0;
        }
        if (Sound.startPending) {
            StartPageSoundtrack(Sound.baseMs);
            Sound.startPending = false;
            Sound.playing = true;
        }
        PageSoundFacts facts{};
        ReadPageSoundFacts(&facts);
        const double rate = facts.sampleRate;
        // A browser shows a frame some refreshes after it is drawn: the
        // position asked for is the one heard when the frame is seen.
        const double delayMs = facts.displayDelayMs;
        const OutputClockAnswer answer{facts.currentTime,          facts.baseLatency,
                                       facts.outputLatency,        facts.stampContextTime,
                                       facts.stampPerformanceTime, facts.nowMs};
        const HeardSource source = ChooseHeardSource(&Sound.stamps, answer);
        // A timestamp is run on below, by the heard-position model, no
        // further than the output's step; here it is taken as it was.
        const double heardContextTime = source == HeardSource::OutputStamp
                                            ? facts.stampContextTime
                                            : ReckonHeardContextTime(source, answer);
        // Until the output reaches the stream, what is heard is not known:
        // the position runs on the performance clock from the request, and
        // the demo clock's follower meets the true position as a jump once it
        // is heard.
        if (heardContextTime < facts.sourceStartTime) {
            const int64_t ms =
                Sound.baseMs + static_cast<int64_t>(facts.nowMs - facts.sourceRequestMs);
            return static_cast<int32_t>(ms % Sound.lengthMs);
        }
        if (source != HeardSource::OutputStamp) {
            const double heardMs =
                (heardContextTime - facts.sourceStartTime) * MillisecondsPerSecond + delayMs;
            return static_cast<int32_t>((Sound.baseMs + static_cast<int64_t>(heardMs)) %
                                        Sound.lengthMs);
        }
        // The frames of the output's step, over which a timestamp runs on.
        const uint64_t step = static_cast<uint64_t>(
            facts.baseLatency > 0 ? std::round(facts.baseLatency * rate) : DefaultStepFrames);
        HeardFacts heard{};
        const double secondsHeard =
            facts.stampContextTime - facts.sourceStartTime + delayMs / MillisecondsPerSecond;
        heard.mixedFrames = static_cast<uint64_t>(secondsHeard * rate) + step;
        heard.lastBufferFrames = step;
        heard.lastMixUs =
            static_cast<uint64_t>(facts.stampPerformanceTime * MicrosecondsPerMillisecond);
        // The timestamp is taken at the output: nothing stands queued beyond it.
        heard.queue = ServerQueue::NotAsked;
        heard.rate = static_cast<int32_t>(rate);
        heard.baseMs = Sound.baseMs;
        heard.loopMs = Sound.lengthMs;
        heard.nowUs = static_cast<uint64_t>(facts.nowMs * MicrosecondsPerMillisecond);
        return ComputeHeardPosition(heard);
    }

    int32_t ReadStreamLength(SoundStream stream) override {
        return IsOpen(stream) ? Sound.lengthMs : 0;
    }

    void CloseStream(SoundStream stream) override {
        if (!IsOpen(stream)) {
            return;
        }
        StopPageSoundtrack();
        Sound.open = false;
        Sound.playing = false;
        Sound.startPending = false;
    }

    void CloseSound() override {
        if (Sound.ready) {
            ClosePageSound();
            Sound.ready = false;
        }
    }

private:
    static bool IsOpen(SoundStream stream) { return stream == 1 && Sound.open; }

    static void AskPosition(SoundStream stream, int32_t ms) {
        if (!IsOpen(stream)) {
            return;
        }
        Sound.baseMs = ms;
        Sound.startPending = true;
    }
};

WebSound Service;

}  // namespace

SoundPlatform& WebSoundServices() {
    return Service;
}
