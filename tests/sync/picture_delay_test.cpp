// Tests of the picture's delay reckoned from the times frames are shown.
#include "sync/picture_delay.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr uint64_t RefreshUs = 16667;  // 60 Hz
constexpr uint64_t FirstTakenUs = 5000000;

// Frames taken up `periodUs` apart from `*takenUs` on, each handed to the
// screen `workUs` after it was taken up.
void ShowFrames(PictureDelay* delay, uint64_t* takenUs, int32_t count, uint64_t periodUs,
                uint64_t workUs) {
    for (int32_t i = 0; i < count; ++i) {
        NoteFrameShown(delay, *takenUs, *takenUs + workUs);
        *takenUs += periodUs;
    }
}

TEST(PictureDelay, IsTheWorkAndHalfTheStayOnTheScreen) {
    struct Case {
        const char* what;
        uint64_t workUs;
        int32_t expectedMs;
    };
    const Case cases[] = {
        // The frame stays on the screen until the next one is handed over.
        {"3 ms of work", 3000, 11},
        {"10 ms of work", 10000, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PictureDelay delay{};
        uint64_t taken = FirstTakenUs;
        ShowFrames(&delay, &taken, 60, RefreshUs, c.workUs);
        EXPECT_EQ(ReadPictureDelayMs(delay), c.expectedMs);
    }
}

TEST(PictureDelay, IsNoneBeforeAFrameIsShown) {
    EXPECT_EQ(ReadPictureDelayMs(PictureDelay{}), 0);
}

TEST(PictureDelay, IgnoresAPauseBetweenFrames) {
    PictureDelay delay{};
    uint64_t taken = FirstTakenUs;
    ShowFrames(&delay, &taken, 60, RefreshUs, 3000);
    // A hidden window shows nothing for half a second; the loop then takes
    // up a frame that was begun before the pause.
    NoteFrameShown(&delay, taken, taken + 500000);
    taken += 500000 + RefreshUs;
    ShowFrames(&delay, &taken, 1, RefreshUs, 3000);
    EXPECT_EQ(ReadPictureDelayMs(delay), 11);
}

TEST(PictureDelay, FollowsAChangeOfTheRefresh) {
    PictureDelay delay{};
    uint64_t taken = FirstTakenUs;
    ShowFrames(&delay, &taken, 600, RefreshUs, 3000);
    // A screen at 30 Hz: 3 ms and half of 33.3 ms.
    ShowFrames(&delay, &taken, 120, 2 * RefreshUs, 3000);
    EXPECT_EQ(ReadPictureDelayMs(delay), 20);
}

}  // namespace
