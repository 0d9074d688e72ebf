// The sound services on SDL2_mixer. The position reported is the audible
// one: the mixer's facts (the frames handed to the device and when, the
// server's queue) are read under the device's lock and reckoned by the
// platform's heard-position model.
#include "platform/sdl/sdl_sound.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <alsa/asoundlib.h>

#include <cstdint>
#include <cstring>

#include "platform/heard_position.h"
#include "platform/sdl/audio_backend.h"
#include "platform/sdl/pulse_latency.h"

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
// How often the server is asked for the stream's latency.
constexpr uint32_t LatencyPeriodMs = 50;
// SDL numbers open devices from 1 up; the demo opens one.
constexpr SDL_AudioDeviceID LastDeviceId = 16;

struct MixerState {
    int32_t requestedBufferMs = 0;
    bool open = false;
    int deviceRate = 0;
    Mix_Music* music = nullptr;
    int64_t durationMs = 0;
    bool playing = false;
    // Whether the server is asked for the stream's latency.
    bool serverWatched = false;
    // The device the mixer opened, whose lock its audio thread holds while it
    // mixes.
    SDL_AudioDeviceID device = 0;
    // Written by the audio thread and the server watch, read under the
    // device's lock.
    uint64_t mixedFrames = 0;
    uint64_t lastBufferFrames = 0;
    uint64_t lastMixUs = 0;
    QueueAverage queue{};
    // The stream position `baseMs` starts with the frame mixed after `baseFrames`.
    uint64_t baseFrames = 0;
    int32_t baseMs = 0;
};

MixerState Mixer;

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

// SDL_LockAudio locks the device SDL_OpenAudio opens, always number 1; the
// mixer opens its own device through SDL_OpenAudioDevice, so its lock is
// that device's.
void LockMixer() {
    SDL_LockAudioDevice(Mixer.device);
}

void UnlockMixer() {
    SDL_UnlockAudioDevice(Mixer.device);
}

uint64_t ReadMicroseconds() {
    return ConvertCounterToMicroseconds(SDL_GetPerformanceCounter(), SDL_GetPerformanceFrequency());
}

void CountMixedFrames(void*, Uint8*, int bytes) {
    const uint64_t frames = static_cast<uint64_t>(bytes) / (OutputChannels * sizeof(int16_t));
    Mixer.mixedFrames += frames;
    Mixer.lastBufferFrames = frames;
    Mixer.lastMixUs = ReadMicroseconds();
}

void NoteServerLatency(uint64_t latencyUs) {
    LockMixer();
    NoteQueueAnswer(&Mixer.queue, latencyUs, Mixer.deviceRate);
    UnlockMixer();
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

// The ALSA library prints its errors on stderr, eight lines of them when SDL
// probes a machine without a sound card. The sound side's failures are
// silent, so are these. SDL loads the same library, so the handler holds for
// it too.
void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

class SdlSound final : public SoundPlatform {
public:
    void SetMixBufferLength(int32_t ms) override { Mixer.requestedBufferMs = ms; }

    // The soundtrack plays as the mixer's music, which takes none of the
    // `channels` allocated for sounds.
    void InitSound(int32_t rate, int32_t channels) override {
        const int32_t requestedBufferMs = Mixer.requestedBufferMs;
        Mixer = MixerState{};
        Mixer.requestedBufferMs = requestedBufferMs;
        snd_lib_error_set_handler(IgnoreAlsaError);
        PreferAudioDrivers();
        const int bufferFrames = ChooseBufferFrames(rate, Mixer.requestedBufferMs);
        RequestServerBuffers(bufferFrames, rate);
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            return;
        }
        Mix_Init(MIX_INIT_OGG);
        const char* driver = SDL_GetCurrentAudioDriver();
        if (Mix_OpenAudio(rate, AUDIO_S16SYS, OutputChannels, bufferFrames) != 0) {
            return;
        }
        Mix_AllocateChannels(channels);
        Uint16 format = 0;
        int outputChannels = 0;
        Mix_QuerySpec(&Mixer.deviceRate, &format, &outputChannels);
        Mixer.device = FindOpenDevice();
        Mixer.open = Mixer.deviceRate > 0 && outputChannels == OutputChannels;
        Mix_SetPostMix(CountMixedFrames, nullptr);
        Mixer.serverWatched = Mixer.open && driver != nullptr &&
                              std::strcmp(driver, "pulseaudio") == 0 &&
                              StartLatencyWatch(LatencyPeriodMs, NoteServerLatency);
    }

    SoundStream OpenLoopingStream(const char* path) override {
        if (!Mixer.open || Mixer.music != nullptr) {
            return 0;
        }
        Mixer.music = Mix_LoadMUS(path);
        if (Mixer.music == nullptr) {
            return 0;
        }
        const double seconds = Mix_MusicDuration(Mixer.music);
        Mixer.durationMs = seconds > 0 ? static_cast<int64_t>(seconds * MillisecondsPerSecond) : 0;
        return 1;
    }

    void PlayStream(SoundStream stream) override {
        if (!IsOpen(stream)) {
            return;
        }
        LockMixer();
        Mix_PlayMusic(Mixer.music, -1);
        Mixer.playing = true;
        RebaseAt(0);
        UnlockMixer();
    }

    void SetStreamPosition(SoundStream stream, int32_t ms) override {
        if (!IsOpen(stream) || ms < 0) {
            return;
        }
        LockMixer();
        if (Mix_SetMusicPosition(static_cast<double>(ms) / MillisecondsPerSecond) == 0) {
            RebaseAt(ms);
        }
        UnlockMixer();
    }

    int32_t ReadStreamPosition(SoundStream stream) override {
        if (!IsOpen(stream) || !Mixer.playing) {
            return 0;
        }
        HeardFacts facts{};
        LockMixer();
        facts.mixedFrames = Mixer.mixedFrames - Mixer.baseFrames;
        facts.lastBufferFrames = Mixer.lastBufferFrames;
        facts.lastMixUs = Mixer.lastMixUs;
        facts.queue = !Mixer.serverWatched  ? ServerQueue::NotAsked
                      : Mixer.queue.trusted ? ServerQueue::Trusted
                                            : ServerQueue::NotTrusted;
        facts.queuedFrames = Mixer.queue.meanFrames;
        UnlockMixer();
        facts.rate = Mixer.deviceRate;
        facts.baseMs = Mixer.baseMs;
        facts.loopMs = Mixer.durationMs;
        facts.nowUs = ReadMicroseconds();
        return ComputeHeardPosition(facts);
    }

    int32_t ReadStreamLength(SoundStream stream) override {
        return IsOpen(stream) ? static_cast<int32_t>(Mixer.durationMs) : 0;
    }

    void CloseStream(SoundStream stream) override {
        if (!IsOpen(stream)) {
            return;
        }
        Mix_HaltMusic();
        Mix_FreeMusic(Mixer.music);
        Mixer.music = nullptr;
        Mixer.playing = false;
    }

    void CloseSound() override {
        if (Mixer.serverWatched) {
            StopLatencyWatch();
            Mixer.serverWatched = false;
        }
        if (Mixer.open) {
            Mix_SetPostMix(nullptr, nullptr);
            Mix_CloseAudio();
            Mixer.open = false;
        }
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

private:
    static bool IsOpen(SoundStream stream) { return stream == 1 && Mixer.music != nullptr; }

    // Called with the audio locked: the next mixed frame plays position `ms`.
    static void RebaseAt(int32_t ms) {
        Mixer.baseFrames = Mixer.mixedFrames;
        Mixer.baseMs = ms;
    }
};

SdlSound Sound;

}  // namespace

SoundPlatform& SdlSoundServices() {
    return Sound;
}
