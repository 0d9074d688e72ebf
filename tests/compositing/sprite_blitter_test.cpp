// Tests of the sprite blitter: steps, filtering, blending and clipping.
#include "compositing/sprite_blitter.h"

#include <gtest/gtest.h>

#include <numbers>
#include <string>
#include <vector>

#include "assets/data_set.h"
#include "assets/image_slots.h"
#include "compositing/frame_store.h"
#include "support/vector_levels.h"

namespace {

constexpr PackedPixel Backdrop = 0x00123456;

// The blend written out channel by channel: (D × (256 − a) + F × a) >> 8.
PackedPixel BlendChannels(PackedPixel screen, PackedPixel sprite) {
    const uint32_t a = sprite >> 24;
    PackedPixel out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t d = screen >> shift & 0xFF;
        const uint32_t f = sprite >> shift & 0xFF;
        out |= ((d * (256 - a) + f * a) >> 8) << shift;
    }
    return out;
}

// A composition frame filled with one colour and a slot holding `pixels`.
class DrawSpriteTest : public testing::Test {
protected:
    std::vector<PackedPixel> pixels;

    void SetUp() override { Fill(Backdrop); }
    void TearDown() override { ImageSlotTable[4] = {0, 0, nullptr}; }

    void Fill(PackedPixel colour) {
        for (int32_t i = 0; i < FrameWords; ++i) {
            CompositionFrame[i] = colour;
        }
    }
    void UseImage(int32_t width, int32_t height, std::vector<PackedPixel> image) {
        pixels = std::move(image);
        ImageSlotTable[4] = {width, height, pixels.data()};
    }
    PackedPixel At(int32_t x, int32_t y) const { return CompositionFrame[y * ScreenWidth + x]; }
    static const PackedPixel* At(int32_t y) { return CompositionFrame + y * ScreenWidth; }
    int32_t CountChanged(PackedPixel backdrop = Backdrop) const {
        int32_t changed = 0;
        for (int32_t i = 0; i < FrameWords; ++i) {
            changed += CompositionFrame[i] != backdrop ? 1 : 0;
        }
        return changed;
    }
};

TEST(ComputeSpriteSteps, AreTruncatedFromDoublePrecisionOfTheSingleValues) {
    const struct {
        float scale, angle;
        int32_t cu, su;
    } cases[] = {
        {1.0f, 0.0f, 65536, 0},
        {0.8f, 0.0f, 81919, 0},  // 1 / 0.8f is just below 1.25
        {0.75f, 0.0f, 87381, 0},
        {0.85f, 0.0f, 77101, 0},
        {1.0f, std::numbers::pi_v<float> / 2, 0, 65535},
        {1.0f, -std::numbers::pi_v<float> / 2, 0, -65535},  // toward zero, not down
    };
    for (const auto& c : cases) {
        const SpriteSteps steps = ComputeSpriteSteps(c.scale, c.angle);
        EXPECT_EQ(steps.cu, c.cu) << c.scale << " " << c.angle;
        EXPECT_EQ(steps.su, c.su) << c.scale << " " << c.angle;
    }
}

TEST_F(DrawSpriteTest, ScaleOneCopiesAllButTheLastColumnAndRow) {
    std::vector<PackedPixel> image(16);
    for (uint32_t i = 0; i < 16; ++i) {
        image[i] = 0xFF000000u | (i * 0x0F0B07u + 0x102030u);
    }
    UseImage(4, 4, image);
    DrawSprite(4, 100, 50, 2, 2, 1.0f, 0.0f);
    for (int32_t r = 0; r < 3; ++r) {
        for (int32_t c = 0; c < 3; ++c) {
            EXPECT_EQ(At(98 + c, 48 + r), BlendChannels(Backdrop, image[r * 4 + c]))
                << c << "," << r;
        }
    }
    EXPECT_EQ(CountChanged(), 9);  // column 101 and row 51 of the box stay untouched
}

TEST_F(DrawSpriteTest, QuarterTurnPointsTheImagesRightUpTheScreen) {
    // Columns 0-1 opaque black, columns 2-3 opaque white.
    std::vector<PackedPixel> image(16);
    for (int32_t i = 0; i < 16; ++i) {
        image[i] = i % 4 < 2 ? 0xFF000000u : 0xFFFFFFFFu;
    }
    UseImage(4, 4, image);
    Fill(0x00808080);
    DrawSprite(4, 200, 200, 1, 1, 1.0f, std::numbers::pi_v<float> / 2);
    EXPECT_GT(At(200, 199) & 0xFF, 0xE0u);  // above the pivot: the white side
    EXPECT_LT(At(200, 201) & 0xFF, 0x10u);  // below: black
    EXPECT_LT(At(201, 200) & 0xFF, 0x10u);  // right: the column of the pivot, black
}

TEST_F(DrawSpriteTest, SpriteBeyondAnEdgeDrawsNothingAndOneAcrossItOnlyOnScreen) {
    UseImage(8, 8, std::vector<PackedPixel>(64, 0xFFFFFFFFu));
    const struct { int32_t x, y; } outside[] = {{-20, 240}, {660, 240}, {320, -20}, {320, 500}};
    for (const auto& at : outside) {
        DrawSprite(4, at.x, at.y, 4, 4, 0.8f, 0.2f);
        EXPECT_EQ(CountChanged(), 0) << at.x << "," << at.y;
    }
    // Anchored on the left edge: only columns 0 to 2 of rows 236 to 242 change;
    // nothing wraps to the end of the row above.
    DrawSprite(4, 0, 240, 4, 4, 1.0f, 0.0f);
    for (int32_t y = 0; y < ScreenHeight; ++y) {
        for (int32_t x = 0; x < ScreenWidth; ++x) {
            const bool drawn = x <= 2 && y >= 236 && y <= 242;
            ASSERT_EQ(At(x, y) != Backdrop, drawn) << x << "," << y;
        }
    }
    Fill(Backdrop);
    DrawSprite(4, 639, 479, 4, 4, 1.0f, 0.0f);
    EXPECT_EQ(CountChanged(), 25);  // columns 635-639 of rows 475-479; the rest is off screen
}

TEST_F(DrawSpriteTest, ImpossibleScalesDrawNothing) {
    UseImage(8, 8, std::vector<PackedPixel>(64, 0xFFFFFFFFu));
    for (float scale : {0.0f, -0.8f, std::numeric_limits<float>::infinity(),
                        std::numeric_limits<float>::quiet_NaN(), 1e-9f}) {
        DrawSprite(4, 320, 240, 4, 4, scale, 0.0f);
        EXPECT_EQ(CountChanged(), 0) << scale;
    }
    DrawSprite(4, 320, 240, 4, 4, 1.0f, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(CountChanged(), 0);
}

// Each vector walk draws the portable walk's words: every generated sprite
// and a few made-up images (random alpha, too narrow to draw, wider than a
// vector step), at scales from 0.3 to 2.5 (0.47 and 0.5 on either side of
// the widest unturned step that loads rather than gathers), turned every
// way, anchored in the middle, across each edge and beyond the screen. The
// frame after every call is compared through a hash of all its words. The
// backdrop's top byte is set: a walk clears it only where its source test
// passes, so a vector step that writes a lane it should have left shows.
TEST_F(DrawSpriteTest, VectorWalksDrawThePortableWords) {
    constexpr PackedPixel MarkedBackdrop = 0xA5000000u | Backdrop;
    for (int32_t slot = 0; slot < SpriteSlotCount; ++slot) {
        const std::string data = std::string(PLIV_DATA_DIR) + "/";
        const std::string colour = data + SpriteFileNames[slot].colour;
        const std::string alpha = data + SpriteFileNames[slot].alpha;
        LoadSpriteImage(colour.c_str(), alpha.c_str(), slot);
    }
    const struct { int32_t width, height; } madeUp[] = {{2, 2}, {37, 23}, {1, 9}, {300, 7}};
    std::vector<std::vector<PackedPixel>> madeUpPixels;
    uint32_t seed = 7;
    for (const auto& size : madeUp) {
        std::vector<PackedPixel> image(static_cast<size_t>(size.width * size.height));
        for (PackedPixel& p : image) {
            seed = seed * 1664525u + 1013904223u;
            const uint32_t alphaKind = seed >> 30;
            const uint32_t a = alphaKind == 0 ? 0 : alphaKind == 1 ? 255 : (seed >> 8) & 0xFF;
            p = (a << 24) | (seed & 0x00FFFFFFu);
        }
        madeUpPixels.push_back(std::move(image));
    }
    const float scales[] = {0.3f, 0.47f, 0.5f, 0.75f, 0.8f, 0.85f, 1.0f, 1.6f, 2.5f};
    const float angles[] = {0.0f, 0.25f, -0.25f, 1.5707964f, 3.1415927f, -2.2f};
    const struct {
        int32_t x, y;
    } anchors[] = {{320, 240}, {0, 0}, {639, 479}, {-30, 200}, {660, 100}, {3, 477}};
    // A hash of the box's rows after each call, and of the whole frame at the
    // end, which shows any word written outside a box.
    const auto hashWords = [](const PackedPixel* words, int32_t count) {
        uint64_t h = 14695981039346656037u;
        for (int32_t i = 0; i < count; ++i) {
            h = (h ^ words[i]) * 1099511628211u;
        }
        return h;
    };
    const auto drawAll = [&](int32_t slot) {
        Fill(MarkedBackdrop);
        std::vector<uint64_t> hashes;
        const ImageSlot& image = ImageSlotTable[slot];
        for (const float scale : scales) {
            for (const float angle : angles) {
                for (const auto& at : anchors) {
                    const int32_t pivotX = image.width / 2;
                    const int32_t pivotY = image.height / 3;
                    DrawSprite(slot, at.x, at.y, pivotX, pivotY, scale, angle);
                    const SpriteBox box =
                        ComputeSpriteBox(image, at.x, at.y, pivotX, pivotY, scale, angle);
                    hashes.push_back(box.y0 > box.y1 ? 0
                                                     : hashWords(At(box.y0), (box.y1 - box.y0 + 1) *
                                                                                 ScreenWidth));
                }
            }
        }
        hashes.push_back(hashWords(CompositionFrame, FrameWords));
        return hashes;
    };
    const auto same = [](const std::vector<uint64_t>& portable,
                         const std::vector<uint64_t>& vector) {
        for (size_t i = 0; i < portable.size(); ++i) {
            ASSERT_EQ(portable[i], vector[i]) << "call " << i;
        }
    };
    for (int32_t slot = 0; slot < 10; ++slot) {
        SCOPED_TRACE(testing::Message() << "slot " << slot);
        CompareWithPortable([&] { return drawAll(slot); }, same, VectorLevel::Avx2);
    }
    FreeImageSlots();
    for (size_t i = 0; i < madeUpPixels.size(); ++i) {
        SCOPED_TRACE(testing::Message() << madeUp[i].width << "x" << madeUp[i].height);
        UseImage(madeUp[i].width, madeUp[i].height, madeUpPixels[i]);
        CompareWithPortable([&] { return drawAll(4); }, same, VectorLevel::Avx2);
    }
}

TEST(BlendSpritePixel, SourceTestIsStrictAtTheFarEdges) {
    // A 3 × 3 image: column c, row r holds red c × 16 and green r × 16, opaque.
    std::vector<PackedPixel> pixels(9);
    for (uint32_t i = 0; i < 9; ++i) {
        pixels[i] = 0xFF000000u | (i % 3 * 16) << 16 | (i / 3 * 16) << 8;
    }
    const ImageSlot image{3, 3, pixels.data()};
    const int32_t edge = 2 * 65536;
    const struct {
        int32_t u, v;
        bool drawn;
    } cases[] = {
        {edge, 0, false}, {edge - 1, 0, true}, {0, edge, false},           {0, edge - 1, true},
        {-1, 0, false},   {0, -1, false},      {edge - 1, edge - 1, true},
    };
    for (const auto& c : cases) {
        PackedPixel screen = 0x00000000;
        EXPECT_EQ(BlendSpritePixel(image, c.u, c.v, &screen), c.drawn) << c.u << "," << c.v;
        if (!c.drawn) {
            EXPECT_EQ(screen, 0u);
        }
    }
    // Just inside the far column: taps at columns 1 and 2 weighted 1 and 15.
    PackedPixel screen = 0;
    BlendSpritePixel(image, edge - 1, 0, &screen);
    EXPECT_EQ(screen >> 16, (16u * 1 + 32 * 15) * 16 / 256 * 255 / 256);
}

TEST(BlendSpritePixel, FiltersAndBlendsAsPackedChannels) {
    const struct {
        const char* name;
        PackedPixel p00, p10, p01, p11;
        int32_t u, v;
        PackedPixel screen, expected;
    } cases[] = {
        {"opaque blue over black", 0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0, 0, 0,
         0x000000FE},
        {"half of white beside transparent", 0xFFFFFFFF, 0, 0x12345678, 0x9ABCDEF0, 0x8000, 0, 0,
         0x003F3F3F},
        {"transparent keeps the screen colour", 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF,
         0x7000, 0x3000, 0xFF8040C0, 0x008040C0},
        {"alpha 128", 0x80FF8040, 0x80FF8040, 0x80FF8040, 0x80FF8040, 0x4000, 0xC000, 0x00204060,
         0x008F6050},
        {"four taps weighted", 0xFF000000, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x4000, 0xC000, 0,
         // red 255·4·4 = 4080, green 255·12·12 = 36720, blue 255·4·12 = 12240; >> 8, blended
         ((4080u >> 8) * 255 >> 8) << 16 | ((36720u >> 8) * 255 >> 8) << 8 |
             ((12240u >> 8) * 255 >> 8)},
    };
    for (const auto& c : cases) {
        PackedPixel pixels[4] = {c.p00, c.p10, c.p01, c.p11};
        const ImageSlot image{2, 2, pixels};
        PackedPixel screen = c.screen;
        ASSERT_TRUE(BlendSpritePixel(image, c.u, c.v, &screen)) << c.name;
        EXPECT_EQ(screen, c.expected) << c.name << std::hex << " got 0x" << screen;
    }
}

TEST(BlendSpritePixel, MatchesTheFilterAndBlendWorkedOutChannelByChannel) {
    // Taps drawn from a fixed sequence, alpha often 0 or 255 as in real sprites.
    uint32_t state = 12345;
    const auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 8 ^ state << 13;
    };
    for (int32_t trial = 0; trial < 20000; ++trial) {
        PackedPixel taps[4];
        for (PackedPixel& tap : taps) {
            const uint32_t alpha = next() % 3 == 0 ? 0 : next() % 2 == 0 ? 255 : next() & 0xFF;
            tap = alpha << 24 | (next() & 0x00FFFFFF);
        }
        const uint32_t fx = next() & 15, fy = next() & 15;
        const PackedPixel start = next();
        const uint32_t weights[4] = {(16 - fx) * (16 - fy), fx * (16 - fy), (16 - fx) * fy,
                                     fx * fy};
        uint32_t filtered[4] = {};  // blue, green, red, alpha
        for (int32_t t = 0; t < 4; ++t) {
            for (int32_t channel = 0; channel < 4; ++channel) {
                filtered[channel] += (taps[t] >> (8 * channel) & 0xFF) * weights[t];
            }
        }
        const uint32_t a = filtered[3] >> 8;
        PackedPixel expected = 0;
        for (int32_t channel = 0; channel < 3; ++channel) {
            const uint32_t d = start >> (8 * channel) & 0xFF;
            expected |= ((d * (256 - a) + (filtered[channel] >> 8) * a) >> 8) << (8 * channel);
        }
        PackedPixel pixels[4] = {taps[0], taps[1], taps[2], taps[3]};
        const ImageSlot image{2, 2, pixels};
        PackedPixel screen = start;
        BlendSpritePixel(image, static_cast<int32_t>(fx << 12), static_cast<int32_t>(fy << 12),
                         &screen);
        ASSERT_EQ(screen, expected) << "trial " << trial;
    }
}

}  // namespace
