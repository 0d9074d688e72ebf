#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "driver/demo_clock.h"
#include "platform/fake/fake_platform.h"
#include "platform/sdl/sdl_sound.h"

namespace {

// Start-up with a sound side that never plays: the alignment gives up on
// the counter and the demo runs on the timer from StartClock's base.
void ExpectSilentStartUp() {
    FakePlatform fake;
    UseSoundPlatform(&SdlSoundServices());
    fake.system.counter = 9000;
    fake.system.counterStep = 1;
    StartClock();
    StartSoundtrack(0);
    EXPECT_EQ(ClockBase, 9000u);
    EXPECT_EQ(SoundtrackStream, 0);
    StopSoundtrack();
}

TEST(SdlSound, NoAudioDeviceStillStartsOnTheTimer) {
    setenv("SDL_AUDIODRIVER", "nonexistent", 1);
    ExpectSilentStartUp();
}

TEST(SdlSound, AMissingSoundtrackStillStartsOnTheTimer) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const char* home = std::getenv("TMPDIR");
    ASSERT_EQ(chdir(home ? home : "/tmp"), 0);  // no quarva.ogg here
    ExpectSilentStartUp();
}

}  // namespace
