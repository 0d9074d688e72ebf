// The system services on SDL: the Esc key, the clocks, sleeping and exit;
// and the installing of the whole SDL platform.
#include <SDL.h>
#include <sched.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <ctime>

#include "platform/platform.h"
#include "platform/sdl/sdl_platform.h"
#include "platform/sdl/sdl_sound.h"
#include "sync/heard_position.h"

namespace {

// A key tap under X lasts a few milliseconds, far less than a frame, so the
// press is latched as the event arrives. Watches may run on another thread.
std::atomic<bool> EscPressed{false};
volatile std::sig_atomic_t StopSignalled = 0;

int LatchEscPress(void*, SDL_Event* event) {
    if (event->type == SDL_KEYDOWN && event->key.keysym.sym == SDLK_ESCAPE) {
        EscPressed.store(true);
    }
    return 1;
}

void NoteStopSignal(int) {
    StopSignalled = 1;
}

}  // namespace

uint64_t ReadSdlMicroseconds() {
    return ConvertCounterToMicroseconds(SDL_GetPerformanceCounter(), SDL_GetPerformanceFrequency());
}

namespace {

class SdlSystem final : public SystemPlatform {
public:
    uint16_t ReadEscState() override {
        SDL_PumpEvents();
        uint16_t state = 0;
        if (SDL_GetKeyboardState(nullptr)[SDL_SCANCODE_ESCAPE]) {
            state |= 0x8000;
        }
        if (EscPressed.exchange(false) || StopSignalled) {
            state |= 1;
        }
        return state;
    }

    LocalTime ReadLocalTime() override {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        tm local{};
        localtime_r(&now.tv_sec, &local);
        return {static_cast<uint16_t>(local.tm_hour), static_cast<uint16_t>(local.tm_min),
                static_cast<uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec),
                static_cast<uint16_t>(now.tv_nsec / 1000000)};
    }

    uint32_t ReadMillisecondCounter() override {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u +
                            static_cast<uint64_t>(now.tv_nsec) / 1000000u;
        return static_cast<uint32_t>(ms);
    }

    void Sleep(uint32_t ms) override {
        if (ms == 0) {
            sched_yield();
        } else {
            SDL_Delay(ms);
        }
    }

    bool CanBlock() override { return true; }

    [[noreturn]] void ExitProcess(int status) override {
        // SDL_Quit would wait for a hung sound server, or close the window
        // on an X server that is gone.
        if (CanQuitSdlAudio() && !SdlDisplayWasLost()) {
            SDL_Quit();
        }
        std::exit(status);
    }
};

SdlSystem System;

}  // namespace

void UseSdlPlatform() {
    // SDL would turn the signals into quit events, which the display swallows
    // as close requests; here they end the run like Esc.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    struct sigaction action {};
    action.sa_handler = NoteStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    SDL_InitSubSystem(SDL_INIT_EVENTS);
    SDL_AddEventWatch(LatchEscPress, nullptr);
    UseSystemPlatform(&System);
    UseSoundPlatform(&SdlSoundServices());
    UseDisplayPlatform(&SdlDisplayServices());
}
