// Tests of the SDL system services: the Esc key, stop signals, the counter and the time of day.
#include <SDL.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "platform/platform.h"
#include "platform/sdl/sdl_platform.h"
#include "support/scoped_variable.h"

namespace {

// Pushes key events into SDL's own queue and raises real signals, then checks what the system
// services report. The fixture picks the dummy video driver, so no display is needed. A read of
// the Esc state uses up the tap it reports, so the order of reads matters.
void PushKey(Uint32 type, SDL_Keycode key, SDL_Scancode scancode) {
    SDL_Event event{};
    event.type = type;
    event.key.keysym.sym = key;
    event.key.keysym.scancode = scancode;
    SDL_PushEvent(&event);
}

class SdlSystemTest : public ::testing::Test {
protected:
    void SetUp() override { UseSdlPlatform(); }
    // A member, so it is set before SetUp installs the platform and lasts until the fixture is
    // destroyed.
    const ScopedVariable videoDriver{"SDL_VIDEODRIVER", "dummy"};
};

TEST_F(SdlSystemTest, AnEscTapBetweenPollsIsSeenOnce) {
    EXPECT_EQ(SystemServices().ReadEscState(), 0);
    PushKey(SDL_KEYDOWN, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    PushKey(SDL_KEYUP, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    EXPECT_NE(SystemServices().ReadEscState(), 0);
    EXPECT_EQ(SystemServices().ReadEscState(), 0);
}

TEST_F(SdlSystemTest, OtherKeysAreNotEsc) {
    PushKey(SDL_KEYDOWN, SDLK_SPACE, SDL_SCANCODE_SPACE);
    PushKey(SDL_KEYDOWN, SDLK_q, SDL_SCANCODE_Q);
    EXPECT_EQ(SystemServices().ReadEscState(), 0);
}

TEST_F(SdlSystemTest, TerminationSignalsCountAsEsc) {
    for (int signal : {SIGINT, SIGTERM}) {
        // Runs in a child process, which a signal left to its default action would end without an
        // exit code; 3 means the signal was survived but not seen as Esc.
        EXPECT_EXIT(
            {
                UseSdlPlatform();
                std::raise(signal);
                std::exit(SystemServices().ReadEscState() != 0 ? 0 : 3);
            },
            ::testing::ExitedWithCode(0), "")
            << signal;
    }
}

TEST_F(SdlSystemTest, CounterAndTimeOfDayAreInRange) {
    const uint32_t before = SystemServices().ReadMillisecondCounter();
    SystemServices().Sleep(5);
    // Unsigned subtraction stays right if the counter wraps between the reads.
    const uint32_t elapsed = SystemServices().ReadMillisecondCounter() - before;
    EXPECT_GE(elapsed, 5u);
    const LocalTime now = SystemServices().ReadLocalTime();
    EXPECT_LE(now.hour, 23);
    EXPECT_LE(now.minute, 59);
    EXPECT_LE(now.second, 59);
    EXPECT_LE(now.millisecond, 999);
}

}  // namespace
