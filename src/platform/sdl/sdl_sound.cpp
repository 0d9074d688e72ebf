// The mixer's own position is where the decoder is: it runs a buffer ahead
// of what is heard, moves in buffer steps and drops back when the decoder
// wraps. The position reported here is the audible one instead, counted from
// the samples handed to the device, less the buffer last mixed and less what
// the sound server held queued ahead of it, plus what has played since the
// mix: a position that moves with time rather than in buffer steps.
#include "platform/sdl/sdl_sound.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <alsa/asoundlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/sdl/pulse_latency.h"

namespace {

constexpr int32_t OutputChannels = 2;
constexpr int32_t SmallestBufferFrames = 512;
constexpr int32_t LargestBufferFrames = 2048;
// How often the server is asked for the stream's latency, and how many of its
// answers are averaged. The answers scatter over the blocks in which the sink
// renders and SDL writes; the mean of the middle half of the last answers is
// steady and ignores the odd answer that raced a write.
constexpr uint32_t LatencyPeriodMs = 50;
constexpr int32_t QueueSamples = 32;
constexpr int32_t TrustedAnswers = 3;
// A new stream on an idle sink may first be given a queue of a second or two,
// which then drains while SDL waits: answers falling this much from one to
// the next are such a drain, and the answers before them are forgotten.
constexpr int64_t DrainStepUs = 25000;
constexpr int64_t MicrosecondsPerSecond = 1000000;
// PipeWire reads this for every stream a process opens, over what SDL asks.
constexpr const char* PipeWireLatencyVariable = "PIPEWIRE_LATENCY";
// PipeWire's graph cycle is asked to be this fraction of the mixer's buffer.
constexpr int PipeWireCyclesPerBuffer = 4;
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
    // Written by the audio thread, read under the device's lock.
    uint64_t mixedFrames = 0;
    uint64_t lastBufferFrames = 0;
    uint64_t lastMixUs = 0;
    // What the server holds queued for the stream, in frames, when a buffer
    // is mixed: the mean of the middle half of the last `queueCount` answers
    // in `queueRing`, the next of which goes to `queueNext`.
    int64_t queuedFrames = 0;
    int64_t queueRing[QueueSamples] = {};
    int32_t queueCount = 0;
    int32_t queueNext = 0;
    uint64_t lastAnswerUs = 0;
    // Set once the server has answered often enough to be believed.
    bool serverHeard = false;
    // The stream position `baseMs` starts with the frame mixed after `baseFrames`.
    uint64_t baseFrames = 0;
    int32_t baseMs = 0;
};

MixerState Mixer;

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

int64_t AverageMiddleHalf(const int64_t* values, int32_t count) {
    int64_t sorted[QueueSamples];
    std::copy(values, values + count, sorted);
    std::sort(sorted, sorted + count);
    const int32_t first = count / 4;
    const int32_t last = count - count / 4;
    int64_t sum = 0;
    for (int32_t i = first; i < last; ++i) {
        sum += sorted[i];
    }
    return sum / (last - first);
}

// A sound server keeps a stream's queue topped up as it plays: the sink asks
// for more as it renders, and SDL writes the buffer it mixed piece by piece
// as the sink asks. So what the server reports as the stream's latency is,
// averaged over the sink's blocks, what stands queued ahead of each buffer as
// it is mixed.
void NoteServerLatency(uint64_t latencyUs) {
    LockMixer();
    if (static_cast<int64_t>(Mixer.lastAnswerUs) - static_cast<int64_t>(latencyUs) > DrainStepUs) {
        Mixer.queueCount = 0;
        Mixer.queueNext = 0;
    }
    Mixer.lastAnswerUs = latencyUs;
    Mixer.queueRing[Mixer.queueNext] =
        static_cast<int64_t>(latencyUs) * Mixer.deviceRate / MicrosecondsPerSecond;
    Mixer.queueNext = (Mixer.queueNext + 1) % QueueSamples;
    Mixer.queueCount = std::min(Mixer.queueCount + 1, QueueSamples);
    Mixer.queuedFrames = AverageMiddleHalf(Mixer.queueRing, Mixer.queueCount);
    Mixer.serverHeard = Mixer.serverHeard || Mixer.queueCount >= TrustedAnswers;
    UnlockMixer();
}

// The largest power of two that fits the requested length, within the
// range the mixer handles well: the position moves once per buffer.
int ChooseBufferFrames(int32_t rate, int32_t ms) {
    const int64_t wanted = static_cast<int64_t>(rate) * ms / 1000;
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

    void InitSound(int32_t rate, int32_t channels) override {
        const int32_t requestedBufferMs = Mixer.requestedBufferMs;
        Mixer = MixerState{};
        Mixer.requestedBufferMs = requestedBufferMs;
        snd_lib_error_set_handler(IgnoreAlsaError);
        const char* userDrivers = SDL_getenv("SDL_AUDIODRIVER");
        // The servers are asked only when the choice is ours to make.
        const bool ours = userDrivers == nullptr;
        if (const char* drivers = ChooseAudioDrivers(userDrivers, ours ? ReadPulseServerName() : "",
                                                     ours && IsPipeWireListening())) {
            SDL_SetHint(SDL_HINT_AUDIODRIVER, drivers);
        }
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            return;
        }
        Mix_Init(MIX_INIT_OGG);
        const char* driver = SDL_GetCurrentAudioDriver();
        const int bufferFrames = ChooseBufferFrames(rate, Mixer.requestedBufferMs);
        const std::string cycle =
            ChoosePipeWireLatency(driver, SDL_getenv(PipeWireLatencyVariable), bufferFrames, rate);
        if (!cycle.empty()) {
            setenv(PipeWireLatencyVariable, cycle.c_str(), 1);
        }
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
        Mixer.durationMs = seconds > 0 ? static_cast<int64_t>(seconds * 1000.0) : 0;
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
        if (Mix_SetMusicPosition(ms / 1000.0) == 0) {
            RebaseAt(ms);
        }
        UnlockMixer();
    }

    int32_t ReadStreamPosition(SoundStream stream) override {
        if (!IsOpen(stream) || !Mixer.playing) {
            return 0;
        }
        LockMixer();
        const int64_t mixed = static_cast<int64_t>(Mixer.mixedFrames - Mixer.baseFrames);
        const int64_t serverQueued = Mixer.queuedFrames;
        const bool serverHeard = Mixer.serverHeard;
        const int64_t lastBuffer = static_cast<int64_t>(Mixer.lastBufferFrames);
        const uint64_t lastMixUs = Mixer.lastMixUs;
        UnlockMixer();
        // Until the server has told a few times what it holds, the stream has
        // not been heard from: the position stays where it starts.
        if (Mixer.serverWatched && !serverHeard) {
            return Mixer.baseMs;
        }
        // The buffer last mixed plays on from when it was mixed, for as long
        // as it lasts: a device that stops asking stops the position.
        const int64_t rate = Mixer.deviceRate;
        const int64_t played = std::min<int64_t>(
            static_cast<int64_t>(ReadMicroseconds() - lastMixUs) * rate / MicrosecondsPerSecond,
            lastBuffer);
        const int64_t heard = mixed - lastBuffer - std::max<int64_t>(serverQueued, 0) + played;
        int64_t ms = Mixer.baseMs + std::max<int64_t>(heard, 0) * 1000 / rate;
        if (Mixer.durationMs > 0) {
            ms %= Mixer.durationMs;
        }
        return static_cast<int32_t>(ms);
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

const char* ChooseAudioDrivers(const char* userDrivers, const std::string& pulseServerName,
                               bool pipeWireListens) {
    // SDL lets a set SDL_AUDIODRIVER, even an empty one, outrank any hint.
    if (userDrivers != nullptr) {
        return nullptr;
    }
    const bool pipeWireServes = pulseServerName.find("PipeWire") != std::string::npos ||
                                (pulseServerName.empty() && pipeWireListens);
    return pipeWireServes ? "pipewire,pulseaudio,alsa" : nullptr;
}

bool IsPipeWireListening() {
    const char* folder = SDL_getenv("PIPEWIRE_RUNTIME_DIR");
    if (folder == nullptr) {
        folder = SDL_getenv("XDG_RUNTIME_DIR");
    }
    if (folder == nullptr) {
        return false;
    }
    struct stat info {};
    const std::string socket = std::string(folder) + "/pipewire-0";
    return stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

std::string ChoosePipeWireLatency(const char* driver, const char* userLatency, int bufferFrames,
                                  int rate) {
    if (driver == nullptr || std::strcmp(driver, "pipewire") != 0 || userLatency != nullptr) {
        return "";
    }
    return std::to_string(bufferFrames / PipeWireCyclesPerBuffer) + "/" + std::to_string(rate);
}

SDL_AudioDeviceID FindOpenDevice() {
    for (SDL_AudioDeviceID id = 1; id <= LastDeviceId; ++id) {
        if (SDL_GetAudioDeviceStatus(id) != SDL_AUDIO_STOPPED) {
            return id;
        }
    }
    return 0;
}

uint64_t ConvertCounterToMicroseconds(uint64_t counter, uint64_t frequency) {
    const uint64_t perSecond = MicrosecondsPerSecond;
    return counter / frequency * perSecond + counter % frequency * perSecond / frequency;
}
