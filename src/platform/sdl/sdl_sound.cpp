// The sound services on SDL2_mixer. The position reported is the audible
// one: the mixer's facts (the frames handed to the device and when, the
// server's queue) are reckoned by the platform's heard-position model. A
// thread of the sound side's own opens, watches and closes the device, so
// that a sound server that is gone, late or hung never holds up the frame
// loop or the shutdown: it looks for a device again while there is none, and
// meanwhile the position moves on with time.
#include "platform/sdl/sdl_sound.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <alsa/asoundlib.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "platform/sdl/audio_backend.h"
#include "platform/sdl/pulse_latency.h"
#include "platform/sdl/sdl_platform.h"
#include "sync/heard_position.h"
#include "sync/sound_recovery.h"

namespace {

constexpr int32_t OutputChannels = 2;
// The mixer's buffer is SDL's device buffer: a power of two of frames, within
// a range the mixer handles well. The position is counted in whole buffers and
// runs on with time between them, so a short buffer keeps it near what is
// heard and shows a stopped device soon: a request of 500 ms gets the longest,
// 2048 frames, 46 ms at 44.1 kHz.
constexpr int32_t SmallestBufferFrames = 512;
constexpr int32_t LargestBufferFrames = 2048;
constexpr int32_t MillisecondsPerSecond = 1000;
constexpr uint64_t MicrosecondsPerSecond = 1000000;
// How often the server is asked for the stream's latency.
constexpr uint32_t LatencyPeriodMs = 50;
// SDL numbers open devices from 1 up; the demo opens one.
constexpr SDL_AudioDeviceID LastDeviceId = 16;
// How long start-up waits for the first device (some tens of milliseconds
// on a server that answers) before the stream moves on with time without it.
constexpr auto FirstOpenWait = std::chrono::milliseconds(1000);
// How long the shutdown waits for the device to be given back; a hung server
// may hold it for ever, and the run must end within a second.
constexpr auto CloseWait = std::chrono::milliseconds(250);
// How often the sound side's thread looks at its device.
constexpr auto CheckPeriod = std::chrono::milliseconds(50);

// The facts the audio thread writes as it mixes, and the base the sound
// side's thread sets when it starts the music, read without a lock that the
// audio thread could wait for: a reader of the position that lost the
// processor while holding one would leave a gap in the sound. The sequence is
// odd while a write is under way, and a reader tries again when it changed.
// The audio thread writes under the device's lock, the sound side's thread
// while holding it, so their writes never overlap.
struct MixFacts {
    std::atomic<uint32_t> sequence{0};
    std::atomic<uint64_t> mixedFrames{0};
    std::atomic<uint64_t> lastBufferFrames{0};
    std::atomic<uint64_t> lastMixUs{0};
    // The stream position `baseMs` starts with the frame mixed after `baseFrames`.
    std::atomic<uint64_t> baseFrames{0};
    std::atomic<int32_t> baseMs{0};
};

struct MixSnapshot {
    uint64_t mixedFrames;
    uint64_t lastBufferFrames;
    uint64_t lastMixUs;
    uint64_t baseFrames;
    int32_t baseMs;
};

MixFacts Mixed;

// What the frame loop and the sound side's thread share, under `lock`.
struct SoundShare {
    std::mutex lock;
    std::condition_variable changed;
    // Asked of the sound side.
    bool started = false;
    int32_t rate = 0;
    int32_t channels = 0;
    int32_t bufferFrames = 0;
    std::string path;
    bool stopMusic = false;
    bool closing = false;
    // Told by the sound side's thread.
    bool firstTryDone = false;
    bool closed = false;
    // The device's rate, whether its server is asked for the queue, and the
    // output's delay known without asking; 0 and false while there is no
    // device.
    int32_t deviceRate = 0;
    bool serverWatched = false;
    int64_t outputDelayFrames = 0;
    // The music is to start at `timeline.anchorMs` on the device as soon as
    // it can; meanwhile the position holds there if there is a device.
    bool startPending = false;
    StreamTimeline timeline{};
};

// Never destroyed: a sound side's thread left waiting for a hung server may
// still hold on to it as the process exits.
SoundShare& Share = *new SoundShare;
// The stream's length, from the file itself, known before any device plays it.
std::atomic<int64_t> LoopMs{0};

// What the server's answers tell was heard when, written by the latency
// watch's thread, at the device's rate.
std::mutex QueueLock;
HeardLine Line{};
int32_t QueueRate = 0;

// Set by SDL's thread that found the device removed.
std::atomic<bool> DeviceRemoved{false};
// Set when the shutdown gave up waiting for a hung server: SDL's audio must
// not be shut down then, which would wait for it for ever.
std::atomic<bool> SoundAbandoned{false};

void BeginMixWrite() {
    Mixed.sequence.fetch_add(1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
}

void EndMixWrite() {
    Mixed.sequence.fetch_add(1, std::memory_order_release);
}

MixSnapshot ReadMixFacts() {
    for (;;) {
        const uint32_t before = Mixed.sequence.load(std::memory_order_acquire);
        MixSnapshot snapshot{Mixed.mixedFrames.load(std::memory_order_relaxed),
                             Mixed.lastBufferFrames.load(std::memory_order_relaxed),
                             Mixed.lastMixUs.load(std::memory_order_relaxed),
                             Mixed.baseFrames.load(std::memory_order_relaxed),
                             Mixed.baseMs.load(std::memory_order_relaxed)};
        std::atomic_thread_fence(std::memory_order_acquire);
        if ((before & 1) == 0 && Mixed.sequence.load(std::memory_order_relaxed) == before) {
            return snapshot;
        }
    }
}

void CountMixedFrames(void*, Uint8*, int bytes) {
    const uint64_t frames = static_cast<uint64_t>(bytes) / (OutputChannels * sizeof(int16_t));
    BeginMixWrite();
    Mixed.mixedFrames.store(Mixed.mixedFrames.load(std::memory_order_relaxed) + frames,
                            std::memory_order_relaxed);
    Mixed.lastBufferFrames.store(frames, std::memory_order_relaxed);
    Mixed.lastMixUs.store(ReadSdlMicroseconds(), std::memory_order_relaxed);
    EndMixWrite();
}

// The answer is dated when it was asked for, and counted with the mixer's
// facts when it came: the server measured it in between, and an answer that
// was long on its way is not taken to tell of a later moment.
void NoteServerLatency(uint64_t latencyUs, uint64_t askedUs) {
    const MixSnapshot mixed = ReadMixFacts();
    const std::lock_guard<std::mutex> guard(QueueLock);
    NoteQueueAnswer(&Line, QueueReport{latencyUs, askedUs, mixed.mixedFrames,
                                       mixed.lastBufferFrames, mixed.lastMixUs, QueueRate});
}

int NoteDeviceRemoved(void*, SDL_Event* event) {
    if (event->type == SDL_AUDIODEVICEREMOVED && event->adevice.iscapture == 0) {
        DeviceRemoved.store(true);
    }
    return 1;
}

// The facts of the device at `nowUs`, for the heard-position model; the
// caller holds the share's lock.
HeardFacts GatherFacts(uint64_t nowUs) {
    const MixSnapshot mixed = ReadMixFacts();
    HeardFacts facts{};
    facts.mixedFrames = mixed.mixedFrames - mixed.baseFrames;
    facts.lastBufferFrames = mixed.lastBufferFrames;
    facts.lastMixUs = mixed.lastMixUs;
    {
        const std::lock_guard<std::mutex> guard(QueueLock);
        facts.queue = !Share.serverWatched ? ServerQueue::NotAsked
                      : Line.trusted       ? ServerQueue::Trusted
                                           : ServerQueue::NotTrusted;
        facts.lineFrames = Line.heardFrames - static_cast<int64_t>(mixed.baseFrames);
        facts.lineAtUs = Line.atUs;
    }
    facts.outputDelayFrames = Share.outputDelayFrames;
    facts.rate = Share.deviceRate;
    facts.baseMs = mixed.baseMs;
    facts.loopMs = LoopMs.load();
    facts.nowUs = nowUs;
    return facts;
}

// The device the mixer opened, 0 if none: the mixer does not tell which it
// opened, but it is the one open, playing or paused, once it has opened.
SDL_AudioDeviceID FindOpenDevice() {
    for (SDL_AudioDeviceID id = 1; id <= LastDeviceId; ++id) {
        if (SDL_GetAudioDeviceStatus(id) != SDL_AUDIO_STOPPED) {
            return id;
        }
    }
    return 0;
}

// The largest power of two of frames that fits the requested length, within
// the buffer range.
int ChooseBufferFrames(int32_t rate, int32_t ms) {
    const int64_t wanted = static_cast<int64_t>(rate) * ms / MillisecondsPerSecond;
    int frames = SmallestBufferFrames;
    while (frames * 2 <= wanted && frames < LargestBufferFrames) {
        frames *= 2;
    }
    return frames;
}

// The stream's length in milliseconds, 0 when the file can't be decoded.
int64_t ReadSoundtrackLength(const char* path) {
    OggVorbis_File file;
    if (ov_fopen(path, &file) != 0) {
        return 0;
    }
    const ogg_int64_t frames = ov_pcm_total(&file, -1);
    const vorbis_info* info = ov_info(&file, -1);
    const int64_t ms = frames > 0 && info != nullptr && info->rate > 0
                           ? frames * MillisecondsPerSecond / info->rate
                           : 0;
    ov_clear(&file);
    return ms;
}

// The ALSA library prints its errors on stderr, eight lines of them when SDL
// probes a machine without a sound card. The sound side's failures are
// silent, so are these. SDL loads the same library, so the handler holds for
// it too.
void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

// ---- The sound side's thread: the only one that calls SDL's audio and the mixer ----

struct Device {
    bool open = false;
    SDL_AudioDeviceID id = 0;
    Mix_Music* music = nullptr;
    uint64_t openedUs = 0;
    bool tried = false;
    uint64_t lastTryUs = 0;
};

Device Output;

// Opens SDL's audio, the mixer and the server's watch; holds nothing when
// there is no device to play on.
void OpenDevice(int32_t rate, int32_t channels, int32_t bufferFrames) {
    PreferAudioDrivers();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        return;
    }
    Mix_Init(MIX_INIT_OGG);
    const char* driver = SDL_GetCurrentAudioDriver();
    int deviceRate = 0;
    Uint16 format = 0;
    int outputChannels = 0;
    if (Mix_OpenAudio(rate, AUDIO_S16SYS, OutputChannels, bufferFrames) != 0 ||
        Mix_QuerySpec(&deviceRate, &format, &outputChannels) == 0 || deviceRate <= 0 ||
        outputChannels != OutputChannels) {
        Mix_CloseAudio();
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    Mix_AllocateChannels(channels);
    Output.id = FindOpenDevice();
    DeviceRemoved.store(false);
    SDL_AddEventWatch(NoteDeviceRemoved, nullptr);
    {
        // A device opened again, as on a server that came back, takes its
        // buffers as it did before: the slope learnt holds, and the music
        // comes back a few answers after the new server's first queue has
        // drained rather than a second after.
        const std::lock_guard<std::mutex> guard(QueueLock);
        RestartHeardLine(&Line, ReadSdlMicroseconds());
        QueueRate = deviceRate;
    }
    {
        const std::lock_guard<std::mutex> guard(Share.lock);
        Share.deviceRate = deviceRate;
        Share.serverWatched = false;
        // SDL's PipeWire output mixes a buffer in the graph's cycle that runs
        // the last one short: its first frames play after what was left of
        // the last one, and the mixes come on the cycles' bounds, late by up
        // to a cycle. What is mixed is heard a cycle after the mixes tell.
        Share.outputDelayFrames = driver != nullptr && std::strcmp(driver, "pipewire") == 0
                                      ? ReadPipeWireCycleFrames(deviceRate)
                                      : 0;
    }
    const bool watched = driver != nullptr && std::strcmp(driver, "pulseaudio") == 0 &&
                         StartLatencyWatch(LatencyPeriodMs, NoteServerLatency);
    {
        const std::lock_guard<std::mutex> guard(Share.lock);
        Share.serverWatched = watched;
    }
    SDL_LockAudioDevice(Output.id);
    BeginMixWrite();
    Mixed.mixedFrames.store(0, std::memory_order_relaxed);
    Mixed.lastBufferFrames.store(0, std::memory_order_relaxed);
    Mixed.lastMixUs.store(0, std::memory_order_relaxed);
    Mixed.baseFrames.store(0, std::memory_order_relaxed);
    EndMixWrite();
    Mix_SetPostMix(CountMixedFrames, nullptr);
    SDL_UnlockAudioDevice(Output.id);
    Output.open = true;
    Output.openedUs = ReadSdlMicroseconds();
}

// Gives back what OpenDevice obtained. On a hung server this waits for it.
void CloseDevice() {
    StopLatencyWatch();
    SDL_DelEventWatch(NoteDeviceRemoved, nullptr);
    if (Output.music != nullptr) {
        Mix_HaltMusic();
        Mix_FreeMusic(Output.music);
        Output.music = nullptr;
    }
    Mix_SetPostMix(nullptr, nullptr);
    Mix_CloseAudio();
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    Output.open = false;
    Output.id = 0;
}

// Starts the music at `ms` with the device's next buffer; called with the
// device locked, so that the base is the frame mixed next.
void StartMusicAt(int32_t ms) {
    Mix_PlayMusic(Output.music, -1);
    Mix_SetMusicPosition(static_cast<double>(ms) / MillisecondsPerSecond);
    BeginMixWrite();
    Mixed.baseFrames.store(Mixed.mixedFrames.load(std::memory_order_relaxed),
                           std::memory_order_relaxed);
    Mixed.baseMs.store(ms, std::memory_order_relaxed);
    EndMixWrite();
}

// Whether the device has shown what it will hold: it has mixed, and the
// server it plays through (if asked) has told what is heard.
bool IsDeviceSettled() {
    if (ReadMixFacts().lastMixUs == 0) {
        return false;
    }
    const std::lock_guard<std::mutex> queueGuard(QueueLock);
    return !Share.serverWatched || Line.trusted;
}

// When the frame to be mixed next will be heard: after the last buffer, or
// where the server's line puts it. Called with the device locked.
uint64_t ReckonNextHeardUs() {
    const MixSnapshot mixed = ReadMixFacts();
    const std::lock_guard<std::mutex> queueGuard(QueueLock);
    if (Share.serverWatched) {
        return ReckonHeardTimeUs(Line, mixed.mixedFrames, Share.deviceRate);
    }
    return mixed.lastMixUs +
           (mixed.lastBufferFrames + static_cast<uint64_t>(Share.outputDelayFrames)) *
               MicrosecondsPerSecond / Share.deviceRate;
}

// Starts the music the stream waits for, when the device can take it: where
// asked (a start), or where time has brought the stream (a device that came
// back), counting the device's buffer and the server's queue before it is
// heard. Called with the share's lock held.
void StartWaitingMusic() {
    if (!Output.open) {
        // The start asked for waits for no device: the stream moves on
        // with time from it, and joins the next device.
        Share.startPending = false;
        return;
    }
    if (Output.music == nullptr && !Share.path.empty()) {
        Output.music = Mix_LoadMUS(Share.path.c_str());
    }
    if (Output.music == nullptr) {
        return;
    }
    StreamTimeline& timeline = Share.timeline;
    if (Share.startPending) {
        // The server's queue is in flux where the music starts again on a
        // device that has played: after a stop of the process it ran dry and
        // is being filled. Answers from before then would count it short, and
        // the music as heard too soon, for as long as they stay in the line;
        // the position holds until the answers from now on are believed.
        {
            const std::lock_guard<std::mutex> guard(QueueLock);
            RestartHeardLine(&Line, ReadSdlMicroseconds());
        }
        SDL_LockAudioDevice(Output.id);
        StartMusicAt(timeline.anchorMs);
        SDL_UnlockAudioDevice(Output.id);
        timeline.phase = StreamPhase::Starting;
        Share.startPending = false;
        return;
    }
    if (timeline.phase != StreamPhase::Unheard || !IsDeviceSettled()) {
        return;
    }
    SDL_LockAudioDevice(Output.id);
    StartMusicAt(JoinDevice(&timeline, LoopMs.load(), ReckonNextHeardUs()));
    SDL_UnlockAudioDevice(Output.id);
}

void RunSoundSide() {
    std::unique_lock<std::mutex> lock(Share.lock);
    uint64_t lastLookUs = ReadSdlMicroseconds();
    uint64_t watchedSinceUs = lastLookUs;
    for (;;) {
        if (Share.closing) {
            lock.unlock();
            if (Output.open) {
                CloseDevice();
            }
            lock.lock();
            Share.closed = true;
            Share.changed.notify_all();
            return;
        }
        if (Share.stopMusic && Output.music != nullptr) {
            Mix_HaltMusic();
            Mix_FreeMusic(Output.music);
            Output.music = nullptr;
        }
        const uint64_t now = ReadSdlMicroseconds();
        if (now - lastLookUs >= WatchBreakUs) {
            watchedSinceUs = now;
        }
        lastLookUs = now;
        DeviceCheck check{};
        check.open = Output.open;
        check.removed = DeviceRemoved.load() || (Share.serverWatched && IsLatencyWatchLost());
        check.openedUs = Output.openedUs;
        check.lastMixUs = ReadMixFacts().lastMixUs;
        check.tried = Output.tried;
        check.lastTryUs = Output.lastTryUs;
        check.watchedSinceUs = watchedSinceUs;
        switch (ChooseSoundStep(check, now)) {
            case SoundStep::CloseLost:
                LoseDevice(&Share.timeline, GatherFacts(now));
                Share.deviceRate = 0;
                Share.serverWatched = false;
                Share.outputDelayFrames = 0;
                lock.unlock();
                CloseDevice();
                lock.lock();
                break;
            case SoundStep::Open: {
                const int32_t rate = Share.rate;
                const int32_t channels = Share.channels;
                const int32_t bufferFrames = Share.bufferFrames;
                lock.unlock();
                OpenDevice(rate, channels, bufferFrames);
                lock.lock();
                Output.tried = true;
                Output.lastTryUs = ReadSdlMicroseconds();
                Share.firstTryDone = true;
                Share.changed.notify_all();
                break;
            }
            case SoundStep::Wait:
                break;
        }
        if (!Share.stopMusic && !Share.closing) {
            StartWaitingMusic();
        }
        Share.changed.wait_for(lock, CheckPeriod);
    }
}

class SdlSound final : public SoundPlatform {
public:
    void SetMixBufferLength(int32_t ms) override { requestedBufferMs = ms; }

    // The soundtrack plays as the mixer's music, which takes none of the
    // `channels` allocated for sounds. Start-up waits a moment for the
    // first device, then goes on without it.
    void InitSound(int32_t rate, int32_t channels) override {
        snd_lib_error_set_handler(IgnoreAlsaError);
        std::unique_lock<std::mutex> lock(Share.lock);
        if (Share.started) {
            return;
        }
        Share.started = true;
        Share.rate = rate;
        Share.channels = channels;
        Share.bufferFrames = ChooseBufferFrames(rate, requestedBufferMs);
        Share.path.clear();
        Share.stopMusic = false;
        Share.closing = false;
        Share.firstTryDone = false;
        Share.closed = false;
        Share.startPending = false;
        Share.timeline = StreamTimeline{};
        LoopMs.store(0);
        Output = Device{};
        RequestServerBuffers(Share.bufferFrames, rate);
        std::thread(RunSoundSide).detach();
        Share.changed.wait_for(lock, FirstOpenWait, [] { return Share.firstTryDone; });
    }

    // The stream is open once its file decodes: it plays on a device when
    // there is one, and moves on with time while there is none.
    SoundStream OpenLoopingStream(const char* path) override {
        const std::lock_guard<std::mutex> guard(Share.lock);
        if (!Share.started || !Share.path.empty()) {
            return 0;
        }
        const int64_t length = ReadSoundtrackLength(path);
        if (length <= 0) {
            return 0;
        }
        LoopMs.store(length);
        Share.path = path;
        Share.changed.notify_all();
        return 1;
    }

    void PlayStream(SoundStream stream) override { StartAt(stream, 0); }

    void SetStreamPosition(SoundStream stream, int32_t ms) override {
        if (ms >= 0) {
            StartAt(stream, ms);
        }
    }

    int32_t ReadStreamPosition(SoundStream stream) override {
        if (!IsOpen(stream)) {
            return 0;
        }
        const std::lock_guard<std::mutex> guard(Share.lock);
        StreamTimeline& timeline = Share.timeline;
        if (Share.startPending && Share.deviceRate > 0) {
            return timeline.anchorMs;
        }
        const int32_t position =
            ReckonStreamPosition(&timeline, GatherFacts(ReadSdlMicroseconds()));
        // A frame is seen a while after it asks for the position: the one
        // given is what is heard then. A position held for the music's start
        // stays put, so that the alignment sees it move only with the music.
        if (timeline.phase == StreamPhase::Starting || timeline.phase == StreamPhase::Stopped) {
            return position;
        }
        return LoopPosition(static_cast<int64_t>(position) + ReadSdlPictureDelayMs(),
                            LoopMs.load());
    }

    int32_t ReadStreamLength(SoundStream stream) override {
        return IsOpen(stream) ? static_cast<int32_t>(LoopMs.load()) : 0;
    }

    void CloseStream(SoundStream stream) override {
        if (!IsOpen(stream)) {
            return;
        }
        const std::lock_guard<std::mutex> guard(Share.lock);
        Share.stopMusic = true;
        Share.startPending = false;
        Share.timeline.phase = StreamPhase::Stopped;
        Share.changed.notify_all();
    }

    // Waits a moment for the device to be given back; a hung server keeps
    // it, and the run goes on to end without it.
    void CloseSound() override {
        std::unique_lock<std::mutex> lock(Share.lock);
        if (!Share.started) {
            return;
        }
        Share.closing = true;
        Share.changed.notify_all();
        if (!Share.changed.wait_for(lock, CloseWait, [] { return Share.closed; })) {
            SoundAbandoned.store(true);
            return;
        }
        Share.started = false;
        Share.path.clear();
        LoopMs.store(0);
    }

private:
    int32_t requestedBufferMs = 0;

    static bool IsOpen(SoundStream stream) { return stream == 1 && LoopMs.load() > 0; }

    // The stream starts at `ms`: on the device at once if there is one, else
    // moving on with time from now.
    static void StartAt(SoundStream stream, int32_t ms) {
        if (!IsOpen(stream)) {
            return;
        }
        const std::lock_guard<std::mutex> guard(Share.lock);
        StreamTimeline& timeline = Share.timeline;
        timeline.anchorMs = ms;
        timeline.anchorUs = ReadSdlMicroseconds();
        timeline.phase = StreamPhase::Unheard;
        Share.stopMusic = false;
        Share.startPending = true;
        Share.changed.notify_all();
    }
};

SdlSound Sound;

}  // namespace

SoundPlatform& SdlSoundServices() {
    return Sound;
}

bool CanQuitSdlAudio() {
    return !SoundAbandoned.load();
}
