// The choice of SDL's audio backend and what is asked of PipeWire.
#include "platform/sdl/audio_backend.h"

#include <SDL.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/sdl/pulse_latency.h"

namespace {

constexpr const char* UserDriversVariable = "SDL_AUDIODRIVER";
// PipeWire reads this for every stream a process opens, over what SDL asks.
constexpr const char* PipeWireLatencyVariable = "PIPEWIRE_LATENCY";
// PipeWire's graph cycle is asked to be this fraction of the mixer's buffer.
constexpr int PipeWireCyclesPerBuffer = 4;
// The PulseAudio client library reads this for every playback stream a
// process opens, over the target length SDL asks.
constexpr const char* PulseLatencyVariable = "PULSE_LATENCY_MSEC";

// Sets `name` to `value` unless the user set it, even to nothing.
void RequestUnlessSet(const char* name, const std::string& value) {
    if (SDL_getenv(name) == nullptr) {
        setenv(name, value.c_str(), 1);
    }
}

}  // namespace

const char* ChooseAudioDrivers(const char* userDrivers, const std::string& pulseServerName,
                               bool pipeWireListens) {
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

const char* ChooseSdlAudioDrivers() {
    const char* userDrivers = SDL_getenv(UserDriversVariable);
    const bool ours = userDrivers == nullptr;
    return ChooseAudioDrivers(userDrivers, ours ? ReadPulseServerName() : "",
                              ours && IsPipeWireListening());
}

void RequestServerBuffers(int bufferFrames, int rate) {
    RequestUnlessSet(
        PipeWireLatencyVariable,
        std::to_string(bufferFrames / PipeWireCyclesPerBuffer) + "/" + std::to_string(rate));
    RequestUnlessSet(PulseLatencyVariable, std::to_string(PulseQueueMs));
}

int32_t ReadPipeWireCycleFrames(int32_t rate) {
    const char* latency = SDL_getenv(PipeWireLatencyVariable);
    if (latency == nullptr) {
        return 0;
    }
    char* end = nullptr;
    const long frames = std::strtol(latency, &end, 10);
    if (end == latency || *end != '/') {
        return 0;
    }
    const char* rateText = end + 1;
    const long cycleRate = std::strtol(rateText, &end, 10);
    if (end == rateText || *end != '\0' || frames <= 0 || cycleRate <= 0 || frames > cycleRate) {
        return 0;
    }
    return static_cast<int32_t>(static_cast<int64_t>(frames) * rate / cycleRate);
}
