// Tests of the display's set-up, events, teardown and presentation against
// the fake platform.
#include "display/display_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/call_log.h"
#include "support/fake_platform.h"

namespace {

constexpr const char* Title = "Pliv - Esc to exit";

// Whether presenting, even with an activation pending, returns 0 and leaves
// the display untouched.
bool PresentingTouchesNothing(FakeDisplay& display) {
    FakeCallLog().clear();
    const std::vector<uint32_t> frame(640 * 480);
    display.events = {DisplayEvent::BecameActive};
    return !PresentFrame(frame.data()) && FakeCallLog().empty();
}

class DisplayTest : public testing::Test {
protected:
    DisplayTest() { DemoDisplay = DisplayDevice{}; }

    bool Open(bool windowed = false) { return OpenDisplay(Title, 640, 480, windowed); }

    FakePlatform fake;
};

TEST_F(DisplayTest, OpensAWindowForTheFrameAndGivesEverythingBack) {
    for (const bool windowed : {false, true}) {
        SCOPED_TRACE(windowed ? "windowed" : "full screen");
        FakePlatform fresh;
        DemoDisplay = DisplayDevice{};
        EXPECT_TRUE(Open(windowed));
        EXPECT_EQ(fresh.display.title, Title);
        EXPECT_EQ(fresh.display.frameWidth, 640);
        EXPECT_EQ(fresh.display.frameHeight, 480);
        EXPECT_EQ(fresh.display.windowed, windowed);
        EXPECT_TRUE(fresh.display.rendererHeld);
        EXPECT_TRUE(fresh.display.pointerHidden);
        EXPECT_EQ(DemoDisplay.converter, ConvertRow32Rgb);
        // Nothing is shown before the first activation.
        EXPECT_EQ(DemoDisplay.appActive, 0);

        CloseDisplay();
        EXPECT_FALSE(fresh.display.HoldsAnything());
        // A display given back is not presented on.
        EXPECT_TRUE(PresentingTouchesNothing(fresh.display));
    }
}

// Pixel depths are asked for from 32 bits down and, at the first depth the
// screen takes, renderers from the one that waits for the refresh to any;
// the converter follows the format of what was obtained.
TEST_F(DisplayTest, TakesTheBestPixelDepthAndRendererOnOffer) {
    using Request = std::pair<int32_t, int32_t>;
    struct Case {
        const char* name;
        std::set<int32_t> refusedDepths;
        std::set<int32_t> refusedRenderers;
        DisplayPixelFormat format;
        std::vector<Request> requests;
        PixelConverter converter;
    };
    const Case cases[] = {
        {"32 bits with a renderer on the refresh",
         {},
         {},
         {true, 32, 0x000000FF, 0x0000FF00, 0x00FF0000},
         {{32, 2}},
         ConvertRow32Bgr},
        {"only 24 bits",
         {32},
         {},
         {true, 24, 0x00FF0000, 0x0000FF00, 0x000000FF},
         {{32, 2}, {24, 2}},
         ConvertRow24Rgb},
        {"only 16 bits, no renderer on the refresh",
         {32, 24},
         {2},
         {true, 16, 0xF800, 0x07E0, 0x001F},
         {{32, 2}, {24, 2}, {16, 2}, {16, 1}},
         ConvertRow565Rgb},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform fresh;
        DemoDisplay = DisplayDevice{};
        fresh.display.refusedDepths = c.refusedDepths;
        fresh.display.refusedRenderers = c.refusedRenderers;
        fresh.display.pixelFormat = c.format;
        EXPECT_TRUE(Open());
        EXPECT_EQ(fresh.display.rendererRequests, c.requests);
        EXPECT_EQ(DemoDisplay.converter, c.converter);
    }
}

// Set-up stops at the first step that fails and says which; teardown then
// gives back whatever the steps before obtained, and nothing is presented.
TEST_F(DisplayTest, AFailedStepIsReportedAndTeardownGivesBackWhatWasObtained) {
    struct Case {
        const char* name;
        void (*script)(FakeDisplay&);
        const char* failedStep;
        const char* failure;
        bool reachedScreen;
    };
    const Case cases[] = {
        {"no screen", [](FakeDisplay& d) { d.refuseScreen = true; }, "OpenWindow",
         "no display available", false},
        {"window", [](FakeDisplay& d) { d.refuseWindow = true; }, "OpenWindow",
         "the screen could not be taken", true},
        {"depths",
         [](FakeDisplay& d) {
             d.refusedDepths = {32, 24, 16};
         },
         "CreateRenderer 16 2", "no 32, 24 or 16-bit display format", true},
        {"renderers",
         [](FakeDisplay& d) {
             d.refusedRenderers = {1, 2};
         },
         "CreateRenderer 32 1", "no renderer for the display", true},
        {"not RGB", [](FakeDisplay& d) { d.pixelFormat.rgb = false; }, "CreateRenderer 32 2",
         "the display's pixel format is not RGB", true},
        {"16-bit depth reporting 15 bits",
         [](FakeDisplay& d) {
             d.refusedDepths = {32, 24};
             d.pixelFormat = {true, 15, 0x7C00, 0x03E0, 0x001F};
         },
         "CreateRenderer 16 2", "the display's pixel format is not supported", true},
        {"unknown masks",
         [](FakeDisplay& d) {
             d.pixelFormat = {true, 32, 0xFF000000, 0xFF0000, 0xFF00};
         },
         "CreateRenderer 32 2", "the display's pixel format is not supported", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform fresh;
        DemoDisplay = DisplayDevice{};
        c.script(fresh.display);
        EXPECT_FALSE(Open());
        EXPECT_EQ(FakeCallLog().back(), c.failedStep);
        EXPECT_STREQ(DisplayFailure(), c.failure);
        EXPECT_EQ(DemoDisplay.converter, nullptr);
        EXPECT_EQ(fresh.display.HoldsAnything(), c.reachedScreen);

        CloseDisplay();
        EXPECT_FALSE(fresh.display.HoldsAnything());
        // Without a screen there is nothing to give back.
        EXPECT_EQ(CountCalls("CloseWindow"), c.reachedScreen ? 1 : 0);
        EXPECT_TRUE(PresentingTouchesNothing(fresh.display));
    }
}

// Activation sets the flag and deactivation clears it; a close request and
// any other event change nothing.
TEST_F(DisplayTest, EventsSetTheActiveFlag) {
    struct Case {
        DisplayEvent event;
        int32_t appActiveAfter;
    };
    constexpr int32_t Untouched = 5;
    const Case cases[] = {
        {DisplayEvent::BecameActive, 1},
        {DisplayEvent::BecameInactive, 0},
        {DisplayEvent::CloseRequested, Untouched},
        {DisplayEvent::Other, Untouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.event));
        DemoDisplay.appActive = Untouched;
        HandleDisplayEvent(c.event);
        EXPECT_EQ(DemoDisplay.appActive, c.appActiveAfter);
    }
}

// A wait for the window's event acts on the one that ends it and on those
// pending after it.
TEST_F(DisplayTest, AWaitActsOnTheEventThatEndsItAndThosePending) {
    ASSERT_TRUE(Open());
    fake.display.laterEvents = {{DisplayEvent::BecameInactive, DisplayEvent::BecameActive}};
    FakeCallLog().clear();
    AwaitDisplayEvent(100);
    EXPECT_EQ(DemoDisplay.appActive, 1);
    EXPECT_EQ(FakeCallLog(), (std::vector<std::string>{"TakeEvent 100", "TakeEvent", "TakeEvent"}));
}

class PresentTest : public DisplayTest {
protected:
    PresentTest() : frame(640 * 480) {
        for (size_t i = 0; i < frame.size(); ++i) {
            frame[i] = static_cast<uint32_t>(i * 2654435761u) & 0x00FFFFFFu;
        }
    }

    bool FrameUntouched() const {
        for (const uint8_t byte : fake.display.frame) {
            if (byte != FakeDisplay::FillByte) {
                return false;
            }
        }
        return true;
    }

    std::vector<uint32_t> frame;
};

TEST_F(PresentTest, NothingIsShownWhileInactive) {
    ASSERT_TRUE(Open());
    // Inactive until the first activation.
    EXPECT_TRUE(PresentFrame(frame.data()));
    EXPECT_EQ(LastCalls(1), (std::vector<std::string>{"Sleep 1"}));
    // Losing the focus among the pending events counts at once.
    DemoDisplay.appActive = 1;
    fake.display.events = {DisplayEvent::BecameInactive};
    EXPECT_TRUE(PresentFrame(frame.data()));
    EXPECT_EQ(LastCalls(1), (std::vector<std::string>{"Sleep 1"}));
    EXPECT_EQ(fake.display.framesShown, 0);
    EXPECT_TRUE(FrameUntouched());
}

TEST_F(PresentTest, AnActiveProgramShowsTheWholeFrameThenYields) {
    ASSERT_TRUE(Open());
    fake.display.events = {DisplayEvent::Other, DisplayEvent::BecameActive,
                           DisplayEvent::CloseRequested};
    EXPECT_TRUE(PresentFrame(frame.data()));
    EXPECT_EQ(fake.display.framesShown, 1);
    EXPECT_EQ(LastCalls(2), (std::vector<std::string>{"ShowFrame", "Sleep 0"}));
    ASSERT_EQ(fake.display.frame.size(), frame.size() * 4);
    EXPECT_EQ(std::memcmp(fake.display.frame.data(), frame.data(), frame.size() * 4), 0);
}

TEST_F(PresentTest, AFailedLockDropsTheFrameAndTheNextCallTriesAgain) {
    ASSERT_TRUE(Open());
    DemoDisplay.appActive = 1;
    fake.display.failingLocks = 1;
    FakeCallLog().clear();
    EXPECT_FALSE(PresentFrame(frame.data()));
    EXPECT_EQ(fake.display.framesShown, 0);
    EXPECT_TRUE(FrameUntouched());
    // Dropped at once: no yield either.
    EXPECT_EQ(CountCalls("Sleep"), 0);
    EXPECT_TRUE(PresentFrame(frame.data()));
    EXPECT_EQ(fake.display.framesShown, 1);
}

// Rows start one pitch apart; the bytes between a row's end and the next row
// stay as they were.
TEST_F(PresentTest, RowsFollowThePitchAndLeaveTheGapAlone) {
    fake.display.pixelFormat = {true, 24, 0x00FF0000, 0x0000FF00, 0x000000FF};
    fake.display.refusedDepths = {32};
    fake.display.pitch = 640 * 3 + 13;
    ASSERT_TRUE(Open());
    DemoDisplay.appActive = 1;
    EXPECT_TRUE(PresentFrame(frame.data()));
    const std::vector<uint8_t>& shown = fake.display.frame;
    ASSERT_EQ(shown.size(), static_cast<size_t>(fake.display.pitch) * 480);
    for (int32_t y = 0; y < 480; ++y) {
        const uint8_t* row = shown.data() + static_cast<size_t>(y) * fake.display.pitch;
        for (int32_t x = 0; x < 640; ++x) {
            const uint32_t v = frame[static_cast<size_t>(y) * 640 + x];
            const uint8_t expected[3] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                                         static_cast<uint8_t>(v >> 16)};
            ASSERT_EQ(std::memcmp(row + 3 * x, expected, 3), 0) << x << "," << y;
        }
        for (int32_t i = 640 * 3; i < fake.display.pitch; ++i) {
            ASSERT_EQ(row[i], FakeDisplay::FillByte) << "gap byte " << i << " of row " << y;
        }
    }
}

}  // namespace
