// Tests of the demo's start-up, frame loop and shutdown, run on the fake platform.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/data_set.h"
#include "compositing/frame_store.h"
#include "display/display_device.h"
#include "driver/compose_frame.h"
#include "driver/demo_main.h"
#include "driver/option_text.h"
#include "support/call_log.h"
#include "support/fake_platform.h"
#include "support/temp_folder.h"

namespace {

// Runs the demo in a data set, the generated one unless told otherwise, as
// the program runs beside its data.
int RunDemo(FakePlatform& fake, const std::filesystem::path& data = PLIV_DATA_DIR) {
    fake.sound.positionScript = {0, 40, 41};
    fake.system.counter = 100;
    const std::filesystem::path home = std::filesystem::current_path();
    std::filesystem::current_path(data);
    int status = -1;
    DemoDisplay = DisplayDevice{};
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
        Joined({{"ReadEscState 32768"}, DisplayCloseCalls, SoundCloseCalls, {"ExitProcess 0"}}));
    EXPECT_EQ(fake.display.framesShown, 0);
    EXPECT_FALSE(fake.display.HoldsAnything());
}

TEST(DemoMain, EscBetweenPollsEndsAfterTheFrameInProgress) {
    FakePlatform fake;
    fake.system.escScript = {0, 1};
    fake.display.events = {DisplayEvent::BecameActive};
    EXPECT_EQ(RunDemo(fake), 0);
    // The composed frame is shown before the next poll, which ends the run.
    EXPECT_EQ(fake.display.framesShown, 1);
    EXPECT_EQ(CountCalls("ShowFrame"), 1);
    EXPECT_EQ(CallsFrom("ReadEscState 1"),
              Joined({{"ReadEscState 1"}, DisplayCloseCalls, SoundCloseCalls, {"ExitProcess 0"}}));
    EXPECT_LT(CallsFrom("ReadEscState 1").size(), CallsFrom("ShowFrame").size());
    // What is shown is the composed frame, the first one at the position
    // reached at start-up.
    ASSERT_EQ(fake.display.frame.size(), FrameWords * 4);
    EXPECT_EQ(std::memcmp(fake.display.frame.data(), CompositionFrame, FrameWords * 4), 0);
    EXPECT_EQ(FrameTime, 41u);
}

// The demo starts full screen; "window" in the options starts it in a
// window instead.
TEST(DemoMain, TheWindowOptionOpensAWindow) {
    const struct {
        const char* options;
        bool windowed;
    } cases[] = {{"", false}, {"startat(5000)", false}, {"window", true}};
    for (const auto& c : cases) {
        FakePlatform fake;
        fake.system.escScript = {1};
        OptionText = c.options;
        OptionTextLength = static_cast<int32_t>(std::strlen(c.options));
        EXPECT_EQ(RunDemo(fake), 0);
        OptionText = "";
        OptionTextLength = 0;
        EXPECT_EQ(fake.display.windowed, c.windowed) << c.options;
    }
}

// A close request leaves the run going: frames go on being shown until Esc.
TEST(DemoMain, ACloseRequestLeavesTheRunGoing) {
    FakePlatform fake;
    fake.system.escScript = {0, 0, 1};
    fake.display.events = {DisplayEvent::BecameActive, DisplayEvent::CloseRequested};
    EXPECT_EQ(RunDemo(fake), 0);
    EXPECT_EQ(fake.display.framesShown, 2);
}

// The window is shown, hidden while a frame is composed, then shown again:
// while hidden nothing is composed and the loop waits for the window's
// events; the frame composed as it went is dropped, and once the window is
// back frames are shown again.
TEST(DemoMain, WhileHiddenNothingIsComposedAndTheLoopWaits) {
    FakePlatform fake;
    fake.system.escScript = {0, 0, 0, 0, 1};
    fake.display.events = {DisplayEvent::BecameActive};
    // Each look at the window takes one group: the loop's and the
    // presentation's while shown, the loop's and its wait's while hidden.
    fake.display.laterEvents = {
        {DisplayEvent::BecameInactive}, {}, {}, {}, {DisplayEvent::BecameActive}};
    EXPECT_EQ(RunDemo(fake), 0);
    // ComposeFrame reads the time of day once a frame.
    EXPECT_EQ(CountCalls("ReadLocalTime"), 2);
    EXPECT_EQ(fake.display.framesShown, 1);
    EXPECT_EQ(CountCalls("TakeEvent 100"), 2);
}

// A window that never shows gets no frame at all.
TEST(DemoMain, AWindowNeverShownGetsNothingComposed) {
    FakePlatform fake;
    fake.system.escScript = {0, 0, 0, 1};
    EXPECT_EQ(RunDemo(fake), 0);
    EXPECT_EQ(CountCalls("ReadLocalTime"), 0);
    EXPECT_EQ(CountCalls("LockFrame"), 0);
    EXPECT_EQ(CountCalls("TakeEvent 100"), 3);
}

// A sound whose heard position follows the counter, in 20 ms steps, looped
// at the soundtrack's length.
class CounterSound final : public SoundPlatform {
public:
    static constexpr int32_t LengthMs = 50400;
    static constexpr uint32_t StepMs = 20;
    FakeSystem* system = nullptr;
    uint32_t playedAt = 0;

    int32_t HeardMs() const {
        const uint32_t played = system->counter - playedAt;
        return static_cast<int32_t>((played - played % StepMs) % LengthMs);
    }
    void SetMixBufferLength(int32_t) override {}
    void InitSound(int32_t, int32_t) override {}
    SoundStream OpenLoopingStream(const char*, const uint8_t*, size_t) override { return 1; }
    void PlayStream(SoundStream) override { playedAt = system->counter; }
    void SetStreamPosition(SoundStream, int32_t) override {}
    int32_t ReadStreamPosition(SoundStream) override { return HeardMs(); }
    int32_t ReadStreamLength(SoundStream) override { return LengthMs; }
    void CloseStream(SoundStream) override {}
    void CloseSound() override {}
};

// While the window is hidden the clock goes on following the music, so that
// however long it was hidden (here longer than half the soundtrack's loop),
// the first frame shown again is at the music's place.
TEST(DemoMain, AfterAHiddenSpellTheFirstFrameIsAtTheMusicsPlace) {
    constexpr uint32_t HiddenLooks = 300;  // some 30 s at a wait and a read each
    FakePlatform fake;
    CounterSound sound;
    sound.system = &fake.system;
    UseSoundPlatform(&sound);
    fake.system.counterStep = 1;
    fake.display.onAwait = [&](uint32_t ms) { fake.system.counter += ms; };
    fake.system.escScript.assign(HiddenLooks + 3, 0);
    fake.system.escScript.push_back(1);
    fake.display.events = {DisplayEvent::BecameActive};
    fake.display.laterEvents = {{DisplayEvent::BecameInactive}};
    // A hidden frame looks at the window twice: once, and in its wait.
    fake.display.laterEvents.resize(2 * HiddenLooks);
    fake.display.laterEvents.push_back({DisplayEvent::BecameActive});
    EXPECT_EQ(RunDemo(fake), 0);
    ASSERT_GE(CountCalls("TakeEvent 100"), static_cast<int>(HiddenLooks) - 1);
    ASSERT_GT(fake.system.counter - sound.playedAt, CounterSound::LengthMs / 2u);
    const int32_t heard = sound.HeardMs();
    const int32_t shown = static_cast<int32_t>(FrameTime % CounterSound::LengthMs);
    EXPECT_LE(std::abs(shown - heard), static_cast<int32_t>(CounterSound::StepMs + 5))
        << "shown " << shown << " ms, heard " << heard << " ms";
}

TEST(DemoMain, OpensTheDisplayBeforeTheSoundtrack) {
    FakePlatform fake;
    fake.system.escScript = {1};
    EXPECT_EQ(RunDemo(fake), 0);
    // Set-up's own steps are DisplayTest's; here the display only has to be
    // whole, its pixel format read, before the sound library's first call.
    const std::vector<std::string> fromSound = CallsFrom("SetMixBufferLength");
    ASSERT_FALSE(fromSound.empty());
    EXPECT_EQ(fromSound.front(), "SetMixBufferLength 500");
    EXPECT_EQ(FakeCallLog().front(), "OpenWindow");
    EXPECT_GT(CallsFrom("CreateRenderer").size(), fromSound.size());
}

// A failed set-up ends the run before the soundtrack starts: what was
// obtained is given back, one line says what failed, and the status is 1.
TEST(DemoMain, FailedDisplaySetUpEndsTheRunWithOneLine) {
    struct Case {
        void (*script)(FakeDisplay&);
        const char* message;
    };
    const Case cases[] = {
        {[](FakeDisplay& d) { d.refuseScreen = true; }, "pliv: no display available\n"},
        {[](FakeDisplay& d) { d.refuseWindow = true; }, "pliv: the screen could not be taken\n"},
        {[](FakeDisplay& d) {
             d.refusedDepths = {32, 24, 16};
         },
         "pliv: no 32, 24 or 16-bit display format\n"},
        {[](FakeDisplay& d) { d.pixelFormat.bitCount = 15; },
         "pliv: the display's pixel format is not supported\n"},
    };
    for (const Case& c : cases) {
        FakePlatform fake;
        c.script(fake.display);
        testing::internal::CaptureStderr();
        EXPECT_EQ(RunDemo(fake), 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        EXPECT_FALSE(fake.display.HoldsAnything()) << c.message;
        EXPECT_EQ(FakeCallLog().back(), "ExitProcess 1") << c.message;
        EXPECT_EQ(CountCalls("SetMixBufferLength"), 0) << c.message;
    }
}

// A data file that fails to load after start-up ends the run as Esc would:
// the line first, then the display and the soundtrack are given back in the
// order of the orderly shutdown, and the status is 1.
TEST(DemoMain, FailedLoadingShutsTheDisplayAndTheSoundDownBeforeExiting) {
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
            Joined({DisplayCloseCalls, SoundCloseCalls, {"ExitProcess 1"}});
        EXPECT_EQ(LastCalls(closing.size()), closing) << c.missing;
        EXPECT_FALSE(fake.display.HoldsAnything()) << c.missing;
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
