// The mixer's own position is where the decoder is: it runs a buffer ahead
// of what is heard, moves in buffer steps and drops back when the decoder
// wraps. The position reported here is the audible one instead, counted from
// the samples handed to the device, less the buffer still queued there.
#include "platform/sdl/sdl_sound.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <cstdint>

namespace {

constexpr int32_t OutputChannels = 2;
constexpr int32_t SmallestBufferFrames = 512;
constexpr int32_t LargestBufferFrames = 2048;

struct MixerState {
    int32_t requestedBufferMs = 0;
    bool open = false;
    int deviceRate = 0;
    Mix_Music* music = nullptr;
    int64_t durationMs = 0;
    bool playing = false;
    // Written by the audio thread, read under SDL_LockAudio.
    uint64_t mixedFrames = 0;
    uint64_t lastBufferFrames = 0;
    // The stream position `baseMs` starts with the frame mixed after `baseFrames`.
    uint64_t baseFrames = 0;
    int32_t baseMs = 0;
};

MixerState Mixer;

void CountMixedFrames(void*, Uint8*, int bytes) {
    const uint64_t frames = static_cast<uint64_t>(bytes) / (OutputChannels * sizeof(int16_t));
    Mixer.mixedFrames += frames;
    Mixer.lastBufferFrames = frames;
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

class SdlSound final : public SoundPlatform {
public:
    void SetMixBufferLength(int32_t ms) override { Mixer.requestedBufferMs = ms; }

    void InitSound(int32_t rate, int32_t channels) override {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            return;
        }
        Mix_Init(MIX_INIT_OGG);
        if (Mix_OpenAudio(rate, AUDIO_S16SYS, OutputChannels,
                          ChooseBufferFrames(rate, Mixer.requestedBufferMs)) != 0) {
            return;
        }
        Mix_AllocateChannels(channels);
        Uint16 format = 0;
        int outputChannels = 0;
        Mix_QuerySpec(&Mixer.deviceRate, &format, &outputChannels);
        Mixer.open = Mixer.deviceRate > 0 && outputChannels == OutputChannels;
        Mix_SetPostMix(CountMixedFrames, nullptr);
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
        SDL_LockAudio();
        Mix_PlayMusic(Mixer.music, -1);
        Mixer.playing = true;
        RebaseAt(0);
        SDL_UnlockAudio();
    }

    void SetStreamPosition(SoundStream stream, int32_t ms) override {
        if (!IsOpen(stream) || ms < 0) {
            return;
        }
        SDL_LockAudio();
        if (Mix_SetMusicPosition(ms / 1000.0) == 0) {
            RebaseAt(ms);
        }
        SDL_UnlockAudio();
    }

    int32_t ReadStreamPosition(SoundStream stream) override {
        if (!IsOpen(stream) || !Mixer.playing) {
            return 0;
        }
        SDL_LockAudio();
        const uint64_t mixed = Mixer.mixedFrames - Mixer.baseFrames;
        const uint64_t queued = Mixer.lastBufferFrames;
        SDL_UnlockAudio();
        const uint64_t heard = mixed > queued ? mixed - queued : 0;
        int64_t ms = Mixer.baseMs + static_cast<int64_t>(heard * 1000 / Mixer.deviceRate);
        if (Mixer.durationMs > 0) {
            ms %= Mixer.durationMs;
        }
        return static_cast<int32_t>(ms);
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
