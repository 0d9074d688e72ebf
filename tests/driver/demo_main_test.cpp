// Tests of the demo's start-up, frame loop and shutdown, run on the fake platform.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "assets/data_set.h"
#include "display/display_device.h"
#include "driver/compose_frame.h"
#include "driver/demo_main.h"
#include "platform/fake/fake_platform.h"
#include "test_support/call_log.h"
#include "test_support/temp_folder.h"

namespace {

// Runs the demo in a data set, the generated one unless told otherwise, as
// the program runs beside its data.
int RunDemo(FakePlatform& fake, const std::filesystem::path& data = PLIV_DATA_DIR) {
    fake.sound.positionScript = {0, 40, 41};
    fake.system.counter = 100;
    const std::filesystem::path home = std::filesystem::current_path();
    std::filesystem::current_path(data);
    int status = -1;
    Display = DisplayDevice{};
    try {
        DemoMain();
    } catch (const FakeExit& exit) {
        status = exit.status;
    }
    std::filesystem::current_path(home);
    return status;
}

TEST(DemoMain, EscAtTheFirstPollShutsDownWithoutAFrame) {
    FakePlatform fake;
    fake.system.escScript = {0x8000};
    fake.system.logCounterReads = true;
    EXPECT_EQ(RunDemo(fake), 0);
    EXPECT_EQ(
        CallsFrom("ReadEscState"),
        Joined({{"ReadEscState 32768"}, SoundCloseCalls, DisplayCloseCalls, {"ExitProcess 0"}}));
}

TEST(DemoMain, EscBetweenPollsEndsAfterTheFrameInProgress) {
    FakePlatform fake;
    fake.system.escScript = {0, 1};
    fake.system.logCounterReads = true;
    fake.display.messages = {{DisplayMessageKind::Activate, 1}};
    EXPECT_EQ(RunDemo(fake), 0);
    // The composed frame is presented before the next poll.
    EXPECT_EQ(CallsFrom("ReadEscState"),
              Joined({{"ReadEscState 0", "ReadLocalTime", "ReadMillisecondCounter 100",
                       "TakeDisplayMessage 13 Activate 1", "RestoreSurface 14", "LockSurface 15",
                       "UnlockSurface 15 at lock", "FlipSurface 14", "Sleep 0", "ReadEscState 1"},
                      SoundCloseCalls,
                      DisplayCloseCalls,
                      {"ExitProcess 0"}}));
    // The first frame is composed at the position reached at start-up.
    EXPECT_EQ(FrameTime, 41u);
}

TEST(DemoMain, OpensTheDisplayBeforeTheSoundtrack) {
    FakePlatform fake;
    fake.system.escScript = {1};
    EXPECT_EQ(RunDemo(fake), 0);
    // The display's own order is DisplayTest's; here it only has to be whole,
    // its pixel format read, before the sound library's first call.
    const std::vector<std::string>& log = FakeCallLog();
    const std::vector<std::string> fromSound = CallsFrom("SetMixBufferLength");
    ASSERT_FALSE(fromSound.empty());
    EXPECT_EQ(fromSound.front(), "SetMixBufferLength 500");
    const std::vector<std::string> beforeSound(log.begin(), log.end() - fromSound.size());
    ASSERT_FALSE(beforeSound.empty());
    EXPECT_EQ(beforeSound.front(), "LoadDisplayLibrary");
    EXPECT_EQ(beforeSound.back(), "ReadPixelFormat 14");
}

// A failed set-up ends the run before the soundtrack starts: what was
// obtained is closed, one line says what failed, and the status is 1.
TEST(DemoMain, FailedDisplaySetUpEndsTheRunWithOneLine) {
    struct Case {
        void (*script)(FakeDisplay&);
        const char* message;
        std::vector<std::string> closing;
    };
    // What a display without its flip chain gives back.
    const std::vector<std::string> afterWindow(DisplayCloseCalls.begin() + 1,
                                               DisplayCloseCalls.end());
    const Case cases[] = {
        {[](FakeDisplay& d) { d.failLibraryLoad = true; },
         "pliv: no display available\n",
         {"DestroyDisplayWindow 0"}},
        {[](FakeDisplay& d) {
             d.refusedModeBits = {32, 24, 16};
         },
         "pliv: no 32, 24 or 16-bit display format\n", afterWindow},
        {[](FakeDisplay& d) { d.pixelFormat.bitCount = 15; },
         "pliv: the display's pixel format is not supported\n", DisplayCloseCalls},
    };
    for (const Case& c : cases) {
        FakePlatform fake;
        c.script(fake.display);
        testing::internal::CaptureStderr();
        EXPECT_EQ(RunDemo(fake), 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        const std::vector<std::string> expected = Joined({c.closing, {"ExitProcess 1"}});
        EXPECT_EQ(LastCalls(expected.size()), expected) << c.message;
        EXPECT_EQ(CountCalls("SetMixBufferLength"), 0) << c.message;
    }
}

// A data file that fails to load after start-up ends the run as Esc would:
// the line first, then the soundtrack and the display are given back in the
// order of the orderly shutdown, and the status is 1.
TEST(DemoMain, FailedLoadingShutsTheSoundAndTheDisplayDownBeforeExiting) {
    const struct {
        const char* missing;
        const char* message;
    } cases[] = {
        {"images/f3.jpg", "can't open \"images/f3.jpg\" for reading: No such file or directory\n"},
        {"images/7a.jpg", "can't open \"images/7a.jpg\" for reading: No such file or directory\n"},
        {"motion.ani", "can't open \"motion.ani\" for reading: No such file or directory\n"},
    };
    const std::filesystem::path data = PLIV_DATA_DIR;
    for (const auto& c : cases) {
        const std::filesystem::path folder = MakeTempFolder("partial-data");
        std::filesystem::create_directories(folder / ImageFolderName);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(data)) {
            const std::filesystem::path relative = entry.path().lexically_relative(data);
            if (entry.is_regular_file() && relative != c.missing) {
                std::filesystem::create_symlink(entry.path(), folder / relative);
            }
        }
        FakePlatform fake;
        fake.system.escScript = {0x8000};
        testing::internal::CaptureStderr();
        EXPECT_EQ(RunDemo(fake, folder), 1) << c.missing;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        const std::vector<std::string> closing =
            Joined({SoundCloseCalls, DisplayCloseCalls, {"ExitProcess 1"}});
        EXPECT_EQ(LastCalls(closing.size()), closing) << c.missing;
        std::filesystem::remove_all(folder);
    }
}

TEST(ComputeFrameSeconds, IsTheSignedCountTimesSinglePrecisionMilli) {
    EXPECT_EQ(ComputeFrameSeconds(0), 0.0f);
    EXPECT_EQ(ComputeFrameSeconds(1000), 1.0f);
    EXPECT_EQ(ComputeFrameSeconds(13500),
              static_cast<float>(13500.0 * static_cast<double>(0.001f)));
    EXPECT_LT(ComputeFrameSeconds(0xFFFFFFFFu), 0.0f);  // signed after 2^31 ms
}

}  // namespace
