// Tests of the display's set-up, teardown and presentation against the fake platform.
#include "display/display_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/fake/fake_platform.h"
#include "test_support/call_log.h"

namespace {

class DisplayTest : public testing::Test {
protected:
    DisplayTest() { Display = DisplayDevice{}; }

    int32_t Open() { return OpenDisplay("Pliv - Esc to exit", 640, 480); }

    FakePlatform fake;
};

const std::vector<std::string> FullOpen = {
    "LoadDisplayLibrary",
    "CreateDisplayObject 11",
    "RegisterWindowClass Pliv - Esc to exit",
    "CreateDisplayWindow Pliv - Esc to exit / Pliv - Esc to exit",
    "SetExclusiveFullScreen 13",
    "SetDisplayMode 640 480 32",
    "CreateFlipChain 2",
    "GetBackBuffer 14",
    "ReadPixelFormat 14",
};

TEST_F(DisplayTest, OpensInOrderAndClosesInReverse) {
    EXPECT_EQ(Open(), 1);
    EXPECT_EQ(FakeCallLog(), FullOpen);
    EXPECT_EQ(Display.width, 640);
    EXPECT_EQ(Display.height, 480);
    EXPECT_EQ(Display.window, FakeDisplay::Window);
    EXPECT_EQ(Display.backSurface, FakeDisplay::Back);
    EXPECT_EQ(Display.converter, ConvertRow32Rgb);
    EXPECT_EQ(Display.appActive, 0);
    FakeCallLog().clear();
    CloseDisplay();
    EXPECT_EQ(FakeCallLog(), DisplayCloseCalls);
    EXPECT_EQ(Display.ddrawLibrary, 0u);
    EXPECT_EQ(Display.directDraw, 0u);
    EXPECT_EQ(Display.primarySurface, 0u);
}

TEST_F(DisplayTest, AsksForModesAndChainsBestFirst) {
    struct Case {
        std::set<int32_t> refusedBits;
        std::set<int32_t> refusedChains;
        std::vector<std::string> requests;
    };
    const Case cases[] = {
        {{32}, {}, {"SetDisplayMode 640 480 32", "SetDisplayMode 640 480 24", "CreateFlipChain 2"}},
        {{32, 24},
         {2},
         {"SetDisplayMode 640 480 32", "SetDisplayMode 640 480 24", "SetDisplayMode 640 480 16",
          "CreateFlipChain 2", "CreateFlipChain 1", "GetBackBuffer 14"}},
    };
    for (const Case& c : cases) {
        FakePlatform fresh;
        Display = DisplayDevice{};
        fresh.display.refusedModeBits = c.refusedBits;
        fresh.display.refusedChains = c.refusedChains;
        fresh.display.pixelFormat = {true, 16, 0xF800, 0x07E0, 0x001F};
        EXPECT_EQ(Open(), 1);
        std::vector<std::string> requests = CallsFrom("SetDisplayMode");
        requests.resize(c.requests.size());
        EXPECT_EQ(requests, c.requests);
        // The converter follows the format of the mode obtained.
        EXPECT_EQ(Display.converter, ConvertRow565Rgb);
    }
}

// Each failing step returns 0 at once and keeps what was obtained before it;
// closing then releases exactly that, in order.
TEST_F(DisplayTest, AFailingStepKeepsWhatWasObtainedForClosing) {
    struct Case {
        const char* name;
        void (*script)(FakeDisplay&);
        const char* lastCall;
        const char* failure;
        std::vector<std::string> closing;
    };
    const std::vector<std::string> afterWindow = {
        "RestoreDisplayMode", "LeaveExclusiveMode 13", "ReleaseDisplayObject 12",
        "DestroyDisplayWindow 13", "FreeDisplayLibrary 11"};
    const Case cases[] = {
        {"library",
         [](FakeDisplay& d) { d.failLibraryLoad = true; },
         "LoadDisplayLibrary",
         "no display available",
         {"DestroyDisplayWindow 0"}},
        {"object",
         [](FakeDisplay& d) { d.failObject = true; },
         "CreateDisplayObject 11",
         "no display available",
         {"DestroyDisplayWindow 0", "FreeDisplayLibrary 11"}},
        {"exclusive", [](FakeDisplay& d) { d.failExclusive = true; }, "SetExclusiveFullScreen 13",
         "the screen could not be taken", afterWindow},
        {"modes",
         [](FakeDisplay& d) {
             d.refusedModeBits = {32, 24, 16};
         },
         "SetDisplayMode 640 480 16", "no 32, 24 or 16-bit display format", afterWindow},
        {"chains",
         [](FakeDisplay& d) {
             d.refusedChains = {1, 2};
         },
         "CreateFlipChain 1", "no renderer for the display", afterWindow},
        {"back buffer", [](FakeDisplay& d) { d.failBackBuffer = true; }, "GetBackBuffer 14",
         "no back buffer for the display", DisplayCloseCalls},
        {"format read", [](FakeDisplay& d) { d.failPixelFormatRead = true; }, "ReadPixelFormat 14",
         "the display's pixel format is not RGB", DisplayCloseCalls},
        {"not RGB", [](FakeDisplay& d) { d.pixelFormat.rgb = false; }, "ReadPixelFormat 14",
         "the display's pixel format is not RGB", DisplayCloseCalls},
        {"15 bits",
         [](FakeDisplay& d) {
             d.pixelFormat = {true, 15, 0x7C00, 0x03E0, 0x001F};
         },
         "ReadPixelFormat 14", "the display's pixel format is not supported", DisplayCloseCalls},
        {"unknown masks",
         [](FakeDisplay& d) {
             d.pixelFormat = {true, 32, 0xFF000000, 0xFF0000, 0xFF00};
         },
         "ReadPixelFormat 14", "the display's pixel format is not supported", DisplayCloseCalls},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform fresh;
        Display = DisplayDevice{};
        c.script(fresh.display);
        EXPECT_EQ(Open(), 0);
        EXPECT_EQ(FakeCallLog().back(), c.lastCall);
        EXPECT_STREQ(DisplayFailure(), c.failure);
        EXPECT_EQ(Display.converter, nullptr);
        FakeCallLog().clear();
        CloseDisplay();
        EXPECT_EQ(FakeCallLog(), c.closing);
        // Nothing is presented on a display that was not set up.
        FakeCallLog().clear();
        const std::vector<uint32_t> frame(640 * 480);
        fresh.display.messages = {{DisplayMessageKind::Activate, 1}};
        EXPECT_EQ(PresentFrame(frame.data()), 0);
        EXPECT_TRUE(FakeCallLog().empty());
    }
}

TEST_F(DisplayTest, WindowProcedureTable) {
    struct Case {
        DisplayMessage message;
        int32_t appActiveAfter;
        std::vector<std::string> calls;
        int32_t result;
    };
    const Case cases[] = {
        {{DisplayMessageKind::Activate, 1}, 1, {}, 0},
        {{DisplayMessageKind::Activate, 0}, 0, {}, 0},
        {{DisplayMessageKind::Activate, 7}, 7, {}, 0},
        {{DisplayMessageKind::Close, 0}, 5, {}, 0},
        {{DisplayMessageKind::KeyDown, 0}, 5, {}, 0},
        {{DisplayMessageKind::SetCursor, 0}, 5, {"HideCursor"}, 0},
        {{DisplayMessageKind::Other, 3}, 5, {"HandleMessageByDefault 13 Other"}, 42},
    };
    fake.display.defaultResult = 42;
    for (const Case& c : cases) {
        Display.appActive = 5;
        FakeCallLog().clear();
        EXPECT_EQ(DisplayWindowProc(FakeDisplay::Window, c.message), c.result);
        EXPECT_EQ(Display.appActive, c.appActiveAfter);
        EXPECT_EQ(FakeCallLog(), c.calls);
    }
}

class PresentTest : public DisplayTest {
protected:
    PresentTest() : frame(640 * 480) {
        for (size_t i = 0; i < frame.size(); ++i) {
            frame[i] = static_cast<uint32_t>(i * 2654435761u) & 0x00FFFFFFu;
        }
    }

    std::vector<uint32_t> frame;
};

TEST_F(PresentTest, InactiveProgramPumpsAndSleepsWithoutTouchingSurfaces) {
    ASSERT_EQ(Open(), 1);
    FakeCallLog().clear();
    EXPECT_EQ(PresentFrame(frame.data()), 1);
    EXPECT_EQ(FakeCallLog(), (std::vector<std::string>{"Sleep 1"}));
    // Losing the focus in the pump counts at once.
    Display.appActive = 1;
    fake.display.messages = {{DisplayMessageKind::Activate, 0}};
    FakeCallLog().clear();
    EXPECT_EQ(PresentFrame(frame.data()), 1);
    EXPECT_EQ(FakeCallLog(),
              (std::vector<std::string>{"TakeDisplayMessage 13 Activate 0", "Sleep 1"}));
    for (const uint8_t byte : fake.display.surface) {
        ASSERT_EQ(byte, FakeDisplay::FillByte);
    }
}

TEST_F(PresentTest, ActiveProgramConvertsEveryRowAndFlips) {
    ASSERT_EQ(Open(), 1);
    fake.display.messages = {{DisplayMessageKind::KeyDown, 0},
                             {DisplayMessageKind::Activate, 1},
                             {DisplayMessageKind::Close, 0}};
    FakeCallLog().clear();
    EXPECT_EQ(PresentFrame(frame.data()), 1);
    EXPECT_EQ(FakeCallLog(),
              (std::vector<std::string>{
                  "TakeDisplayMessage 13 KeyDown 0", "TakeDisplayMessage 13 Activate 1",
                  "TakeDisplayMessage 13 Close 0", "RestoreSurface 14", "LockSurface 15",
                  "UnlockSurface 15 at lock", "FlipSurface 14", "Sleep 0"}));
    ASSERT_EQ(fake.display.surface.size(), frame.size() * 4);
    EXPECT_EQ(std::memcmp(fake.display.surface.data(), frame.data(), frame.size() * 4), 0);
}

TEST_F(PresentTest, AFailedLockDropsTheFrameAndTheNextCallTriesAgain) {
    ASSERT_EQ(Open(), 1);
    Display.appActive = 1;
    fake.display.failingLocks = 1;
    FakeCallLog().clear();
    EXPECT_EQ(PresentFrame(frame.data()), 0);
    EXPECT_EQ(FakeCallLog(), (std::vector<std::string>{"RestoreSurface 14", "LockSurface 15"}));
    FakeCallLog().clear();
    EXPECT_EQ(PresentFrame(frame.data()), 1);
    EXPECT_EQ(FakeCallLog(),
              (std::vector<std::string>{"RestoreSurface 14", "LockSurface 15",
                                        "UnlockSurface 15 at lock", "FlipSurface 14", "Sleep 0"}));
}

// Rows start one pitch apart; the bytes between a row's end and the next row
// stay as they were.
TEST_F(PresentTest, RowsFollowThePitchAndLeaveTheGapAlone) {
    fake.display.pixelFormat = {true, 24, 0x00FF0000, 0x0000FF00, 0x000000FF};
    fake.display.refusedModeBits = {32};
    fake.display.pitch = 640 * 3 + 13;
    ASSERT_EQ(Open(), 1);
    Display.appActive = 1;
    EXPECT_EQ(PresentFrame(frame.data()), 1);
    const std::vector<uint8_t>& surface = fake.display.surface;
    ASSERT_EQ(surface.size(), static_cast<size_t>(fake.display.pitch) * 480);
    for (int32_t y = 0; y < 480; ++y) {
        const uint8_t* row = surface.data() + static_cast<size_t>(y) * fake.display.pitch;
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
