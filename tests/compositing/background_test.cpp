// Tests of the background schedule and cross-fade, each vector path against the portable one.
#include <gtest/gtest.h>

#include <vector>

#include "compositing/background.h"
#include "compositing/background_internal.h"
#include "support/vector_levels.h"

namespace {

// Fills two whole frames with one colour each, fades them and returns the last word, so a fade
// that stops short of the frame's end shows up as a wrong result.
PackedPixel FadeOne(PackedPixel under, PackedPixel incoming, uint32_t alpha) {
    std::vector<PackedPixel> composition(FrameWords, under);
    std::vector<PackedPixel> next(FrameWords, incoming);
    CrossFadeFrame(next.data(), composition.data(), alpha);
    return composition[FrameWords - 1];
}

// The expected words follow (under × (255 − alpha) + incoming × alpha) >> 8 per channel. For red
// 0xC0 under 0x20 at alpha 128 that is 192 × 127 + 32 × 128 = 28480, and 28480 >> 8 = 111 = 0x6F.
// The weights add up to 255 while the shift divides by 256, so white comes out as 0xFE.
TEST(CrossFadeFrame, WeighsChannelsWithoutRounding) {
    struct Case {
        PackedPixel under, incoming;
        uint32_t alpha;
        PackedPixel expected;
    };
    const Case cases[] = {
        {0x00FFFFFF, 0x00123456, 0, 0x00FEFEFE},  // alpha 0 still darkens by one
        {0x00C08040, 0x00204080, 128, 0x006F5F5F}, {0x00C08040, 0x00204080, 254, 0x0020407F},
        {0x00FFFFFF, 0x00FFFFFF, 0, 0x00FEFEFE},  // white never stays white
        {0x00FFFFFF, 0x00FFFFFF, 127, 0x00FEFEFE}, {0x00FFFFFF, 0x00FFFFFF, 254, 0x00FEFEFE},
        {0xFFC08040, 0xAB204080, 128, 0x006F5F5F},  // top bytes are ignored and cleared
        {0x00000000, 0x00FFFFFF, 255, 0x00FEFEFE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FadeOne(c.under, c.incoming, c.alpha), c.expected)
            << std::hex << c.under << " " << c.incoming << " alpha " << std::dec << c.alpha;
    }
}

// Neighbouring words differ here, so a word blended from the wrong index would show, which the
// uniform frames of FadeOne can't reveal.
TEST(CrossFadeFrame, RewritesEveryWordFromItsOwnIndex) {
    std::vector<PackedPixel> composition(FrameWords), next(FrameWords);
    for (int32_t i = 0; i < FrameWords; ++i) {
        composition[i] = static_cast<PackedPixel>(i * 2654435761u) & 0x00FFFFFF;
        next[i] = static_cast<PackedPixel>(i * 40503u) & 0x00FFFFFF;
    }
    // The fade overwrites its destination, so the old words are kept to work out the expected
    // ones.
    const std::vector<PackedPixel> before = composition;
    CrossFadeFrame(next.data(), composition.data(), 77);
    // FadeOne fades a full frame per call, so words are sampled at a stride of 997 rather than all
    // checked.
    for (int32_t i = 0; i < FrameWords; i += 997) {
        EXPECT_EQ(composition[i], FadeOne(before[i], next[i], 77)) << i;
    }
}

// Every pair of channel values, with stray top bytes, at the weights' ends
// and a spread between them: each
// vector path gives the portable path's words, in place and into another
// frame.
TEST(CrossFadeFrame, VectorPathsGiveThePortableWords) {
    std::vector<PackedPixel> under(FrameWords), incoming(FrameWords);
    uint32_t seed = 99;
    for (int32_t i = 0; i < FrameWords; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // The low byte of the index is the under value and the next byte the incoming one: word
        // 0x1234 pairs 0x34 with 0x12. All 65536 pairs occur once before they repeat. The masks
        // below also scramble green along with the top byte, so the plain pair stands in blue and
        // red.
        const uint32_t d = static_cast<uint32_t>(i) & 0xFF;
        const uint32_t s = (static_cast<uint32_t>(i) >> 8) & 0xFF;
        under[i] = (d * 0x010101u) ^ (seed & 0xFF00FF00u);
        incoming[i] = (s * 0x010101u) ^ ((seed << 8) & 0xFF00FF00u);
    }
    for (const uint32_t alpha :
         {0u, 1u, 2u, 17u, 63u, 100u, 127u, 128u, 129u, 200u, 253u, 254u, 255u}) {
        SCOPED_TRACE(testing::Message() << "alpha " << alpha);
        CompareWithPortable(
            [&] {
                // Each run starts from a new copy, since fading in place would otherwise feed one
                // level's output to the next.
                std::vector<PackedPixel> composition = under;
                CrossFadeFrame(incoming.data(), composition.data(), alpha);
                return composition;
            },
            [](const std::vector<PackedPixel>& portable, const std::vector<PackedPixel>& vector) {
                ASSERT_TRUE(portable == vector);
            },
            VectorLevel::Avx512);
    }
}

// A full round takes 7 × 1800 = 12600 ms, and alpha is the time into the step × 255 / 1800,
// rounded down. At 2147483648 the remainder is 2648, which is 848 ms into the second step:
// pictures 2 and 3, alpha 848 × 255 / 1800 = 120.
TEST(ScheduleBackground, FollowsTheSevenPicturesEveryEighteenHundredMs) {
    struct Case {
        uint32_t t;
        int32_t current, next;
        uint32_t alpha;
    };
    const Case cases[] = {
        {0, 1, 2, 0},
        {1799, 1, 2, 254},
        {1800, 2, 3, 0},
        {12599, 7, 1, 254},
        {12600, 1, 2, 0},
        {13500, 1, 2, 127},
        {2147483648u, 2, 3, 120},  // past 2^31 ms the schedule stays unsigned
        {4294967295u, 3, 4, 240},
    };
    for (const Case& c : cases) {
        const BackgroundStep step = ScheduleBackground(c.t);
        EXPECT_EQ(step.currentFrame, c.current) << c.t;
        EXPECT_EQ(step.nextFrame, c.next) << c.t;
        EXPECT_EQ(step.fadeAlpha, c.alpha) << c.t;
    }
}

// Gives pictures 1 to 7 a flat grey of their own, 0x10 × k per channel, so the result tells which
// two were blended. The frames outlive a test, so they are cleared afterwards.
class ComposeBackgroundTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int32_t k = 1; k <= 7; ++k) {
            for (int32_t i = 0; i < FrameWords; ++i) {
                BackgroundFrame(k)[i] = 0x00101010u * static_cast<uint32_t>(k);
            }
        }
    }
    void TearDown() override {
        for (int32_t k = 0; k < FrameCount; ++k) {
            ClearFrame(BackgroundFrame(k));
        }
    }
};

TEST_F(ComposeBackgroundTest, IsCopyThenCrossFadeOfTheScheduledFrames) {
    for (uint32_t t : {0u, 1799u, 12599u, 13500u}) {
        // A stray value in the middle must vanish: composing replaces the old contents instead of
        // blending with them.
        CompositionFrame[12345] = 0xDEADBEEF;
        ComposeBackground(t);
        const BackgroundStep step = ScheduleBackground(t);
        // The pictures are flat, so their first words stand for the whole. At 13500 ms pictures 1
        // and 2 meet at alpha 127: (16 × 128 + 32 × 127) >> 8 = 23, or 0x171717.
        const PackedPixel expected = FadeOne(BackgroundFrame(step.currentFrame)[0],
                                             BackgroundFrame(step.nextFrame)[0], step.fadeAlpha);
        EXPECT_EQ(CompositionFrame[0], expected) << t;
        EXPECT_EQ(CompositionFrame[12345], expected) << t;
        EXPECT_EQ(CompositionFrame[FrameWords - 1], expected) << t;
    }
}

// The copy and fade in one pass, over the scheduled frames at the edges of
// the schedule, at every level.
TEST_F(ComposeBackgroundTest, VectorPathsComposeThePortableFrame) {
    // Replaces the flat greys with words that vary by position and picture, top bytes included, so
    // that a misplaced lane or a wrong picture changes the result.
    for (int32_t k = 1; k <= 7; ++k) {
        for (int32_t i = 0; i < FrameWords; ++i) {
            BackgroundFrame(k)[i] =
                static_cast<uint32_t>(i) * 2654435761u * static_cast<uint32_t>(k);
        }
    }
    for (uint32_t t : {0u, 1799u, 1800u, 12599u, 13500u, 4294967295u}) {
        SCOPED_TRACE(t);
        CompareWithPortable(
            [&] {
                ComposeBackground(t);
                // The frame is copied out because the next level's run composes into the same
                // memory.
                return std::vector<PackedPixel>(CompositionFrame, CompositionFrame + FrameWords);
            },
            [](const std::vector<PackedPixel>& portable, const std::vector<PackedPixel>& vector) {
                ASSERT_TRUE(portable == vector);
            },
            VectorLevel::Avx512);
    }
}

}  // namespace
