// Tests of the scene's random sequence and the sprites it places.
#include "compositing/sprite_scatter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "assets/image_slots.h"
#include "compositing/frame_store.h"
#include "driver/compose_frame.h"
#include "support/fake_platform.h"

namespace {

// Follows the chain from the time of day to the sprites on the frame. The global SceneSeed is the
// state behind it: the clock sets it, a draw steps it, and a placement uses up three draws, so a
// test sets the seed first and its results depend on how many placements came before. The fixture
// fills the image slots that placing and drawing rely on. The last test checks the drawn pixels
// against the same six placements that the table test checks as numbers.
TEST(ReseedScene, CountsSeventeenHundredthsOfAnHourFromTheTimeOfDay) {
    const struct {
        LocalTime time;
        // An hour is worth 1700 and the fraction is dropped: 13:30:15.500 is 13.504306 hours, or
        // 22957.3, which gives 22957.
        int32_t seed;
    } cases[] = {
        {{0, 0, 0, 0}, 0},      {{0, 0, 2, 117}, 0},  // the single-precision constants put the step
        {{0, 0, 2, 118}, 1},                          // between .117 and .118
        {{12, 0, 0, 0}, 20400}, {{13, 30, 15, 500}, 22957}, {{23, 59, 59, 999}, 40799},
    };
    FakePlatform fake;
    for (const auto& c : cases) {
        fake.system.localTime = c.time;
        // A value no row expects, so a call that left the seed alone would fail even where the
        // result is 0.
        SceneSeed = -5;
        ReseedScene();
        EXPECT_EQ(SceneSeed, c.seed) << c.time.hour << ":" << c.time.minute << ":" << c.time.second
                                     << "." << c.time.millisecond;
    }
}

TEST(NextSceneRandom, DividesTheSignedStateRatherThanShiftingIt) {
    const struct {
        // `drawn` is the new state divided by 65536, cut to its low 15 bits. Division rounds
        // toward zero: -1 gives 0, while -65537 gives -1, whose low 15 bits are 32767.
        int32_t before, after, drawn;
    } cases[] = {
        {0, 12345, 0},
        {230538014, -1, 0},               // a shift would give 32767
        {576240414, -65537, 32767},       // a shift would give 32766
        {2147483647, 1043980748, 15929},  // the product wraps modulo 2^32
    };
    for (const auto& c : cases) {
        SceneSeed = c.before;
        EXPECT_EQ(NextSceneRandom(), c.drawn) << c.before;
        EXPECT_EQ(SceneSeed, c.after) << c.before;
    }
}

// Slots 0 to 2 have three different sizes, so the pivots of records 0, 1
// and 2 differ; the other sprite slots are 16 × 16. Every pixel is opaque white.
class ScatterTest : public testing::Test {
protected:
    static constexpr int32_t Sizes[10][2] = {{128, 128}, {100, 64}, {31, 17}, {16, 16}, {16, 16},
                                             {16, 16},   {16, 16},  {16, 16}, {16, 16}, {16, 16}};
    // One buffer serves all ten slots, so it has the size of the largest image.
    std::vector<PackedPixel> white = std::vector<PackedPixel>(128 * 128, 0xFFFFFFFFu);

    void SetUp() override {
        for (int32_t slot = 0; slot < 10; ++slot) {
            ImageSlotTable[slot] = {Sizes[slot][0], Sizes[slot][1], white.data()};
        }
    }
    void TearDown() override {
        // The slot table is global but `white` goes with the fixture, so its pointers must not
        // outlast the test.
        for (int32_t slot = 0; slot < 10; ++slot) {
            ImageSlotTable[slot] = {0, 0, nullptr};
        }
    }
};

TEST_F(ScatterTest, SixSpritesFromSeedZero) {
    const struct {
        // The slot and anchor all come from p. For 3498: 3498 % 10 = 8, 3498 % 560 + 40 = 178 and
        // 3498 % 440 + 20 = 438.
        int32_t a, b, p, slot, anchorX, anchorY;
        // With the time at 0 these are 0.8 + 0.05 sin(a) and 0.25 sin(b), so a = 0 gives exactly
        // 0.8.
        double scale, angle;
    } table[] = {
        {0, 21469, 3498, 8, 178, 438, 0.8, -0.1501387},
        {16928, 16045, 8410, 0, 50, 70, 0.8445327, -0.1936873},
        {12262, 27052, 21087, 7, 407, 427, 0.7822052, 0.0629017},
        {25875, 32368, 17661, 1, 341, 81, 0.8373290, -0.0425149},
        {20497, 8192, 32096, 6, 216, 436, 0.8474418, -0.2390433},
        {10782, 14597, 5662, 2, 102, 402, 0.8026993, 0.2292538},
    };
    // Half of each size of slots 0 to 2, rounded down: 31 × 17 gives 15, 8. The pivot goes by the
    // record passed in, not by the slot drawn.
    const int32_t pivots[3][2] = {{64, 64}, {50, 32}, {15, 8}};
    SceneSeed = 0;
    for (int32_t i = 0; i < 6; ++i) {
        const SpritePlacement s = PlaceNextSprite(i % 3, 0.0f);
        EXPECT_EQ(s.a, table[i].a) << "sprite " << i + 1;
        EXPECT_EQ(s.b, table[i].b) << "sprite " << i + 1;
        EXPECT_EQ(s.p, table[i].p) << "sprite " << i + 1;
        EXPECT_EQ(s.slot, table[i].slot) << "sprite " << i + 1;
        EXPECT_EQ(s.anchorX, table[i].anchorX) << "sprite " << i + 1;
        EXPECT_EQ(s.anchorY, table[i].anchorY) << "sprite " << i + 1;
        EXPECT_EQ(s.pivotX, pivots[i % 3][0]) << "sprite " << i + 1;
        EXPECT_EQ(s.pivotY, pivots[i % 3][1]) << "sprite " << i + 1;
        EXPECT_NEAR(s.scale, table[i].scale, 5e-8) << "sprite " << i + 1;
        EXPECT_NEAR(s.angle, table[i].angle, 5e-8) << "sprite " << i + 1;
        if (i == 0) {
            // The state after three draws, the last being p: 229283573 / 65536 = 3498.
            EXPECT_EQ(SceneSeed, 229283573);
        }
    }
    EXPECT_EQ(SceneSeed, -1776445294);
}

TEST_F(ScatterTest, NoonSeedPlacesSlotTwoFirst) {
    // The seed that ReseedScene gives at 12:00.
    SceneSeed = 20400;
    const SpritePlacement s = PlaceNextSprite(0, 0.0f);
    EXPECT_EQ(s.a, 27273);
    EXPECT_EQ(s.b, 20813);
    EXPECT_EQ(s.p, 20952);
    EXPECT_EQ(s.slot, 2);
    EXPECT_EQ(s.anchorX, 272);
    EXPECT_EQ(s.anchorY, 292);
}

TEST_F(ScatterTest, PulseAddsTheSecondsInDoublePrecision) {
    // At 1001 ms a single-precision sum 16928 + 1.001f rounds to 1/512 and
    // would give 0x3F57D826.
    const float seconds = ComputeFrameSeconds(1001);
    SceneSeed = 0;
    // Uses up the first sprite, whose a is 0 and would lose nothing in single precision; the
    // second has a large enough a to show the rounding.
    PlaceNextSprite(0, seconds);
    const SpritePlacement s = PlaceNextSprite(1, seconds);
    ASSERT_EQ(s.a, 16928);
    EXPECT_EQ(std::bit_cast<uint32_t>(s.scale), 0x3F57D9B9u);
}

TEST_F(ScatterTest, TwoPassesDrawTheSixSpritesOfTheTable) {
    ClearFrame(CompositionFrame);
    SceneSeed = 0;
    ScatterSprites(0.0f);
    ScatterSprites(0.0f);
    // Two passes of three sprites must use the sequence exactly as six single placements do.
    EXPECT_EQ(SceneSeed, -1776445294);
    // Each drawn image is turned about the pivot of record 0, 1 or 2, so its
    // centre lands away from the anchor by the turned, scaled offset from that
    // pivot; everything drawn lies within its half diagonal of there.
    const struct {
        int32_t x, y, slot, record;
        double angle;
    } sprites[] = {{178, 438, 8, 0, -0.1501387}, {50, 70, 0, 1, -0.1936873},
                   {407, 427, 7, 2, 0.0629017},  {341, 81, 1, 0, -0.0425149},
                   {216, 436, 6, 1, -0.2390433}, {102, 402, 2, 2, 0.2292538}};
    std::vector<bool> near(FrameWords, false);
    for (const auto& s : sprites) {
        const double w = Sizes[s.slot][0], h = Sizes[s.slot][1];
        // The pivot is halved in whole pixels, as in the placement, but the image's centre is not:
        // slot 2 is 31 wide, so its centre is at 15.5 and its pivot at 15.
        const double du = w / 2 - Sizes[s.record][0] / 2, dv = h / 2 - Sizes[s.record][1] / 2;
        const double cosine = std::cos(s.angle), sine = std::sin(s.angle);
        const double cx = s.x + 0.8 * (du * cosine + dv * sine);
        const double cy = s.y + 0.8 * (dv * cosine - du * sine);
        // The centre takes the base scale of 0.8, the reach the upper limit of 0.85 plus two
        // pixels of slack. A 16 × 16 image reaches about 11.6 pixels.
        const double reach = 0.85 * std::hypot(w, h) / 2 + 2;
        EXPECT_NE(CompositionFrame[std::lround(cy) * ScreenWidth + std::lround(cx)], 0u)
            << s.x << "," << s.y;
        for (int32_t y = 0; y < ScreenHeight; ++y) {
            for (int32_t x = 0; x < ScreenWidth; ++x) {
                if (std::hypot(x - cx, y - cy) <= reach) {
                    near[y * ScreenWidth + x] = true;
                }
            }
        }
    }
    for (int32_t i = 0; i < FrameWords; ++i) {
        if (!near[i]) {
            // Stops at the first stray pixel, since a misplaced sprite would otherwise report
            // thousands.
            ASSERT_EQ(CompositionFrame[i], 0u) << i % ScreenWidth << "," << i / ScreenWidth;
        }
    }
}

}  // namespace
