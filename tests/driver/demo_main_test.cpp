#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "display/display_device.h"
#include "driver/compose_frame.h"
#include "driver/demo_main.h"
#include "platform/fake/fake_platform.h"

namespace {

// The calls after start-up: everything from the first Esc poll on.
std::vector<std::string> CallsFromFirstPoll() {
    const std::vector<std::string>& log = FakeCallLog();
    auto first = log.begin();
    while (first != log.end() && first->rfind("ReadEscState", 0) != 0) {
        ++first;
    }
    return {first, log.end()};
}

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
    EXPECT_EQ(CallsFromFirstPoll(),
              (std::vector<std::string>{
                  "ReadEscState 32768", "CloseStream 1", "CloseSound", "ReleaseSurface 14",
                  "RestoreDisplayMode", "LeaveExclusiveMode 13", "ReleaseDisplayObject 12",
                  "DestroyDisplayWindow 13", "FreeDisplayLibrary 11", "ExitProcess 0"}));
}

TEST(DemoMain, EscBetweenPollsEndsAfterTheFrameInProgress) {
    FakePlatform fake;
    fake.system.escScript = {0, 1};
    fake.system.logCounterReads = true;
    fake.display.messages = {{DisplayMessageKind::Activate, 1}};
    EXPECT_EQ(RunDemo(fake), 0);
    // The composed frame is presented before the next poll.
    EXPECT_EQ(CallsFromFirstPoll(),
              (std::vector<std::string>{
                  "ReadEscState 0", "ReadLocalTime", "ReadMillisecondCounter 100",
                  "TakeDisplayMessage 13 Activate 1", "RestoreSurface 14", "LockSurface 15",
                  "UnlockSurface 15 at lock", "FlipSurface 14", "Sleep 0", "ReadEscState 1",
                  "CloseStream 1", "CloseSound", "ReleaseSurface 14", "RestoreDisplayMode",
                  "LeaveExclusiveMode 13", "ReleaseDisplayObject 12", "DestroyDisplayWindow 13",
                  "FreeDisplayLibrary 11", "ExitProcess 0"}));
    // The first frame is composed at the position reached at start-up.
    EXPECT_EQ(FrameTime, 41u);
}

TEST(DemoMain, OpensTheDisplayBeforeTheSoundtrack) {
    FakePlatform fake;
    fake.system.escScript = {1};
    EXPECT_EQ(RunDemo(fake), 0);
    const std::vector<std::string>& log = FakeCallLog();
    ASSERT_GE(log.size(), 9u);
    EXPECT_EQ(log[0], "LoadDisplayLibrary");
    EXPECT_EQ(log[3], "CreateDisplayWindow Pliv - Esc to exit / Pliv - Esc to exit");
    EXPECT_EQ(log[5], "SetDisplayMode 640 480 32");
    EXPECT_EQ(log[8], "ReadPixelFormat 14");
    EXPECT_EQ(log[9], "SetMixBufferLength 500");
}

// A failed set-up ends the run before the soundtrack starts: what was
// obtained is closed, one line says what failed, and the status is 1.
TEST(DemoMain, FailedDisplaySetUpEndsTheRunWithOneLine) {
    struct Case {
        void (*script)(FakeDisplay&);
        const char* message;
        std::vector<std::string> closing;
    };
    const std::vector<std::string> afterWindow = {
        "RestoreDisplayMode", "LeaveExclusiveMode 13", "ReleaseDisplayObject 12",
        "DestroyDisplayWindow 13", "FreeDisplayLibrary 11"};
    const Case cases[] = {
        {[](FakeDisplay& d) { d.failLibraryLoad = true; },
         "pliv: no display available\n",
         {"DestroyDisplayWindow 0"}},
        {[](FakeDisplay& d) {
             d.refusedModeBits = {32, 24, 16};
         },
         "pliv: no 32, 24 or 16-bit display format\n", afterWindow},
        {[](FakeDisplay& d) { d.pixelFormat.bitCount = 15; },
         "pliv: the display's pixel format is not supported\n",
         {"ReleaseSurface 14", "RestoreDisplayMode", "LeaveExclusiveMode 13",
          "ReleaseDisplayObject 12", "DestroyDisplayWindow 13", "FreeDisplayLibrary 11"}},
    };
    for (const Case& c : cases) {
        FakePlatform fake;
        c.script(fake.display);
        testing::internal::CaptureStderr();
        EXPECT_EQ(RunDemo(fake), 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        std::vector<std::string> expected = c.closing;
        expected.push_back("ExitProcess 1");
        const std::vector<std::string>& log = FakeCallLog();
        ASSERT_GE(log.size(), expected.size()) << c.message;
        EXPECT_EQ(std::vector<std::string>(log.end() - expected.size(), log.end()), expected)
            << c.message;
        for (const std::string& call : log) {
            EXPECT_NE(call.rfind("SetMixBufferLength", 0), 0u) << c.message;
        }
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
        const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                             ("pliv-partial-data-" + std::to_string(getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "images");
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
        const std::vector<std::string> closing = {"CloseStream 1",
                                                  "CloseSound",
                                                  "ReleaseSurface 14",
                                                  "RestoreDisplayMode",
                                                  "LeaveExclusiveMode 13",
                                                  "ReleaseDisplayObject 12",
                                                  "DestroyDisplayWindow 13",
                                                  "FreeDisplayLibrary 11",
                                                  "ExitProcess 1"};
        const std::vector<std::string>& log = FakeCallLog();
        ASSERT_GE(log.size(), closing.size()) << c.missing;
        EXPECT_EQ(std::vector<std::string>(log.end() - closing.size(), log.end()), closing)
            << c.missing;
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
