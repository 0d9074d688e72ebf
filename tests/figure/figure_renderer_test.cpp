// Tests of the figure renderer, each vector path against the portable one.
#include "figure/figure_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <string_view>
#include <vector>

#include "driver/demo_main.h"
#include "figure/figure_data.h"
#include "figure/figure_keys.h"
#include "figure/figure_renderer_internal.h"
#include "support/vector_levels.h"

namespace {

// Tables with no points and every pose zero, over a frame full of colours.
class RenderFigureTest : public testing::Test {
protected:
    void SetUp() override {
        BuildAngleTables();
        std::memset(SliceCount, 0, sizeof SliceCount);
        std::memset(MotionTable, 0, sizeof MotionTable);
        for (int32_t i = 0; i < FrameWords; ++i) {
            CompositionFrame[i] = (static_cast<uint32_t>(i) * 2654435761u) & 0x00FFFFFF;
        }
        before_.assign(CompositionFrame, CompositionFrame + FrameWords);
    }

    static void SetPose(int32_t row, int32_t limb, int32_t mU, int32_t mM, int32_t mL) {
        MotionTable[row][3 * limb] = mU;
        MotionTable[row][3 * limb + 1] = mM;
        MotionTable[row][3 * limb + 2] = mL;
    }
    // Every row the same pose for both limbs.
    static void SetAllPoses(int32_t mU, int32_t mM, int32_t mL) {
        for (int32_t row = 0; row < PoseCount; ++row) {
            SetPose(row, 0, mU, mM, mL);
            SetPose(row, 1, mU, mM, mL);
        }
    }
    static void AddPoint(int32_t slice, int32_t side, int32_t across, int32_t shade) {
        const int32_t k = SliceCount[slice]++;
        SliceSide[slice][k] = side;
        SliceAcross[slice][k] = across;
        SliceShade[slice][k] = shade;
    }
    PackedPixel Before(int32_t row, int32_t column) const { return before_[row * 640 + column]; }
    static PackedPixel At(int32_t row, int32_t column) {
        return CompositionFrame[row * 640 + column];
    }
    // Pixels that the call changed, as row * 640 + column.
    std::vector<int32_t> ChangedPixels() const {
        std::vector<int32_t> changed;
        for (int32_t i = 0; i < FrameWords; ++i) {
            if (CompositionFrame[i] != before_[i]) {
                changed.push_back(i);
            }
        }
        return changed;
    }

    std::vector<PackedPixel> before_;
};

// The 11 pixels of a splat whose base is (row, column), as row * 640 + column.
std::vector<int32_t> SplatPixels(int32_t row, int32_t column) {
    std::vector<int32_t> pixels;
    for (int32_t dr = 0; dr < 4; ++dr) {
        for (int32_t dc = 0; dc < (dr == 3 ? 2 : 3); ++dc) {
            pixels.push_back((row + dr) * 640 + column + dc);
        }
    }
    return pixels;
}

TEST(PoseRowAndTurnIndex, FollowTheFrameNumber) {
    struct Case {
        int32_t frame, row, turn;
    };
    const Case cases[] = {
        {0, 0, 0},
        {1, 1, 0},
        {2, 2, 1},
        {100, 0, 50},
        {199, 99, 99},
        {1023, 23, 511},
        {1024, 24, 0},
        {INT32_MAX, 47, 511},
        // Past 2^31 ms the cycles run on downward and meet frame 0 seamlessly.
        {-1, 99, 511},
        {-2, 98, 511},
        {-3, 97, 510},
        {-200, 0, 412},
        {INT32_MIN, 52, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PoseRow(c.frame), c.row) << c.frame;
        EXPECT_EQ(TurnIndex(c.frame), c.turn) << c.frame;
    }
}

TEST(PlaceSlices, StraightLimbHangsFrom152PlusThreeUnitsASlice) {
    BuildAngleTables();
    SlicePlace places[DrawnSliceCount];
    PlaceSlices(128, 128, 12, places);
    for (int32_t l = 0; l < DrawnSliceCount; ++l) {
        // 65535 per unit, not 65536: each step falls a fraction short.
        EXPECT_EQ(places[l].xi, 152 + 3 * l) << l;
        EXPECT_EQ(places[l].yi, 0) << l;
        EXPECT_EQ(places[l].cosH, 65535) << l;
        EXPECT_EQ(places[l].sinH, 0) << l;
    }
}

TEST(PlaceSlices, BlendsUnreducedAnglesAndWrapsAfterTruncating) {
    BuildAngleTables();
    struct Case {
        int32_t mU, mM, mL, slice, angle;
    };
    const Case cases[] = {
        {200, -50, 12, 34, 952},      // eU = -72 up to slice 34
        {200, -50, 12, 36, 962},      // (24 * -72 + 178) / 25 = -62
        {200, -50, 12, 60, 178},      // the middle angle reached
        {200, -50, 12, 100, 178},     // and kept
        {128, 154, 12, 36, 1023},     // -26 / 25 is -1, not -2
        {128, 128, 32, 141, 1023},    // eL = -20: (19 * 0 - 20) / 20
        {128, 128, 32, 159, 1005},    // (0 + 19 * -20) / 20
        {128, 128, 32, 173, 1005},    // kept: eL itself is never reached
        {-1000, 128, 12, 10, 104},    // 1128 wraps to 104
        {128, 128, -2036, 173, 921},  // eL = 2048: (19 * 2048) / 20 = 1945, wrapped
    };
    for (const Case& c : cases) {
        SlicePlace places[DrawnSliceCount];
        PlaceSlices(c.mU, c.mM, c.mL, places);
        EXPECT_EQ(places[c.slice].cosH, CosineTable[c.angle]) << c.mU << " " << c.slice;
        EXPECT_EQ(places[c.slice].sinH, SineTable[c.angle]) << c.mU << " " << c.slice;
    }
}

// Rounding toward minus infinity: the negation comes before the shift in V.
TEST(PointCoordinates, ShiftArithmeticallyAfterNegating) {
    struct Case {
        int32_t sinH, cosH, b;
        int64_t vertical, horizontal;
    };
    const Case cases[] = {
        {65535, 0, 1, -1, 0},       {65535, 0, -1, 0, 0},      {65535, 65535, 2, -2, 1},
        {-65535, -65535, 2, 1, -2}, {46341, 46340, -7, 4, -5}, {0, 65536, -3, 0, -3},
    };
    for (const Case& c : cases) {
        const SlicePlace place = {10, 20, c.cosH, c.sinH};
        EXPECT_EQ(PointVertical(place, c.b), 10 + c.vertical) << c.sinH << " " << c.b;
        EXPECT_EQ(PointHorizontal(place, c.b), 20 + c.horizontal) << c.cosH << " " << c.b;
    }
    EXPECT_EQ(ScreenRowOf(-3), -2 + PivotRow);  // (450 * -3) >> 10 = -1350 >> 10
    EXPECT_EQ(ScreenColumnOf(0, -1, 0, 65535), -1 + PivotColumn);
}

TEST_F(RenderFigureTest, StraightLimbPointSplatsBelowThePivot) {
    SetAllPoses(128, 128, 12);
    AddPoint(0, 0, 0, 77);
    RenderFigure(0);
    // V = 152 gives row ((450 * 152) >> 10) + 50 = 116, column 320; both
    // limbs draw it, the first at equal depth keeps it.
    EXPECT_EQ(ChangedPixels(), SplatPixels(116, 320));
    EXPECT_EQ(At(116, 320), 77u * 65793u);
    EXPECT_EQ(DepthBuffer[116 * 640 + 320], 0);
    EXPECT_EQ(DepthBuffer[115 * 640 + 320], DepthCleared);
    EXPECT_EQ(ShadeBuffer[119 * 640 + 322], 0);  // the splat's missing corner
}

TEST_F(RenderFigureTest, TurnMixesSideAndForwardIntoColumnAndDepth) {
    SetAllPoses(128, 128, 12);
    // Limb 1 at a = 100 sits at H = 99 at turn 0, column ((450 * 99) >> 10) + 320.
    AddPoint(0, 100, 0, 10);
    RenderFigure(1);
    EXPECT_EQ(ShadeBuffer[116 * 640 + 363], 10);
    EXPECT_EQ(ShadeBuffer[116 * 640 + 276], 245);  // mirrored, complemented: a = -100
    EXPECT_EQ(DepthBuffer[116 * 640 + 363], -0);
    // A quarter turn (index 128, frame 256): side becomes depth, across the column.
    AddPoint(0, 0, 40, 20);
    RenderFigure(256);
    // P = (40 * 65535) >> 16 = 39; H = (65535 * 39) >> 16 = 38, column 336.
    EXPECT_EQ(ShadeBuffer[116 * 640 + 336], 20);
    EXPECT_EQ(DepthBuffer[116 * 640 + 336], 0);
}

TEST_F(RenderFigureTest, EqualDepthGoesToThePointDrawnFirst) {
    SetAllPoses(128, 128, 12);
    AddPoint(5, 0, 0, 30);  // limb 1 before limb 2 (which draws 225)
    AddPoint(6, 0, 0, 40);  // one slice lower: overlaps rows of slice 5
    AddPoint(6, 0, 0, 50);  // same place, later in the slice
    RenderFigure(0);
    const int32_t row5 = ((450 * (152 + 15)) >> 10) + 50;
    const int32_t row6 = ((450 * (152 + 18)) >> 10) + 50;
    ASSERT_EQ(row6, row5 + 1);
    EXPECT_EQ(At(row5, 320), 30u * 65793u);
    EXPECT_EQ(At(row6, 320), 30u * 65793u);  // slice 5 drew first
    EXPECT_EQ(At(row6 + 3, 320), 40u * 65793u);
}

// Points of one slice on one base pixel: the first of the greatest depth wins,
// wherever it stands in the run. On a straight limb at turn 0 the across value
// b sets only the depth, 65535 * (b - 1).
TEST_F(RenderFigureTest, PointsOnOneBasePixelKeepTheFirstNearest) {
    struct Case {
        std::vector<int32_t> across;
        int32_t winner;  // index into across, whose shade is 10 + index
    };
    const Case cases[] = {
        {{5, 9, 9}, 1}, {{9, 5, 9}, 0},    {{5, 5, 5}, 0},    {{9, 5, 12, 12}, 2},
        {{12}, 0},      {{3, 4, 5, 6}, 3}, {{6, 5, 4, 3}, 0}, {{4, 8, 4, 8, 9, 2}, 4},
    };
    SetAllPoses(128, 128, 12);
    for (const Case& c : cases) {
        SliceCount[0] = 0;
        for (size_t i = 0; i < c.across.size(); ++i) {
            AddPoint(0, 0, c.across[i], 10 + static_cast<int32_t>(i));
        }
        RenderFigure(0);
        const int32_t best = c.across[static_cast<size_t>(c.winner)];
        for (int32_t pixel : SplatPixels(116, 320)) {
            EXPECT_EQ(ShadeBuffer[pixel], 10 + c.winner) << c.across.size() << " " << best;
            EXPECT_EQ(DepthBuffer[pixel], 65535 * (best - 1)) << c.across.size() << " " << best;
        }
    }
}

// The buffers hold this call's figure only, whatever the calls before drew:
// splats inside, and a pair clipped at the bottom corners.
TEST_F(RenderFigureTest, BuffersHoldOnlyThisCallsSplats) {
    SetAllPoses(128, 128, 12);
    SetPose(1, 0, 0, 0, -116);  // frame 1: both limbs flat forward, so that
    SetPose(1, 1, 0, 0, -116);  // across sets the row and side the column
    struct Step {
        int32_t frame, side, across, row, column1, column2;
    };
    const Step steps[] = {
        {0, 0, 0, 116, 320, 320},
        {1, 726, -975, 478, 638, 0},
        {1, 0, -100, 93, 320, 320},
        {0, 0, 0, 116, 320, 320},
    };
    for (const Step& step : steps) {
        SliceCount[0] = 0;
        AddPoint(0, step.side, step.across, 90);
        RenderFigure(step.frame);
        std::vector<int32_t> expected;
        for (int32_t column : {step.column1, step.column2}) {
            for (int32_t dr = 0; dr < 4; ++dr) {
                for (int32_t dc = 0; dc < (dr == 3 ? 2 : 3); ++dc) {
                    if (step.row + dr < 480 && column + dc < 640) {
                        expected.push_back((step.row + dr) * 640 + column + dc);
                    }
                }
            }
        }
        std::sort(expected.begin(), expected.end());
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        std::vector<int32_t> drawn;
        for (int32_t i = 0; i < FrameWords; ++i) {
            if (DepthBuffer[i] != DepthCleared || ShadeBuffer[i] != 0) {
                drawn.push_back(i);
            }
        }
        EXPECT_EQ(drawn, expected) << step.frame << " " << step.across;
    }
}

TEST_F(RenderFigureTest, NearestShadeZeroPointHidesFartherPointsAndKeepsTheFrame) {
    SetAllPoses(128, 128, 12);
    AddPoint(0, 0, 0, 200);   // farther: P = 0
    AddPoint(0, 0, 10, 256);  // nearer (P = 9), low byte 0
    RenderFigure(0);
    // Limb 2 draws 255 - 200 = 55 and 255 - 0 = 255 at the same places and
    // depths, but limb 1 drew them first.
    for (int32_t pixel : SplatPixels(116, 320)) {
        EXPECT_EQ(CompositionFrame[pixel], before_[pixel]) << pixel;
        EXPECT_EQ(ShadeBuffer[pixel], 0) << pixel;
        EXPECT_EQ(DepthBuffer[pixel], 9 * 65535) << pixel;
    }
    EXPECT_TRUE(ChangedPixels().empty());
}

TEST_F(RenderFigureTest, SecondLimbShadeZeroIsItsComplementOf255) {
    SetAllPoses(128, 128, 12);
    SetPose(0, 1, 0, 0, -116);  // limb 2 straight out sideways
    AddPoint(0, 0, 0, 255);
    RenderFigure(0);
    EXPECT_EQ(At(116, 320), 255u * 65793u);
    EXPECT_EQ(ChangedPixels(), SplatPixels(116, 320));  // limb 2 drew see-through
}

TEST_F(RenderFigureTest, EmptySlicesStillMoveLaterSlicesAlong) {
    SetAllPoses(128, 128, 12);
    AddPoint(100, 0, 0, 60);
    RenderFigure(0);
    EXPECT_EQ(ChangedPixels(), SplatPixels(((450 * (152 + 300)) >> 10) + 50, 320));
}

TEST_F(RenderFigureTest, SlicesPastTheLowestDrawnAreNeverDrawn) {
    SetAllPoses(128, 128, 12);
    for (int32_t slice = DrawnSliceCount; slice < SliceTotal; ++slice) {
        for (int32_t k = 0; k < SliceCapacity; ++k) {
            AddPoint(slice, k - 135, k, 100 + k % 50);
        }
    }
    RenderFigure(0);
    EXPECT_TRUE(ChangedPixels().empty());
    EXPECT_EQ(std::count(ShadeBuffer, ShadeBuffer + FrameWords, 0), FrameWords);
}

TEST_F(RenderFigureTest, BuffersStartClearedOnEveryCall) {
    SetAllPoses(128, 128, 12);
    AddPoint(0, 0, 0, 77);
    RenderFigure(0);
    SliceCount[0] = 0;
    RenderFigure(0);
    EXPECT_EQ(std::count(ShadeBuffer, ShadeBuffer + FrameWords, 0), FrameWords);
    EXPECT_EQ(std::count(DepthBuffer, DepthBuffer + FrameWords, DepthCleared), FrameWords);
}

// Limbs lying flat forward (angle 128) at turn 0: a point's row is set by its
// across value b and its column by its side value a, so a splat can be put
// across any edge. Limb 2 mirrors the column.
TEST_F(RenderFigureTest, SplatsAcrossTheEdgesAreClippedPixelByPixel) {
    SetAllPoses(0, 0, -116);
    auto rowFor = [](int32_t b) {
        const int64_t v = b > 0 ? -b : -b - 1;  // -(b * 65535) >> 16
        return static_cast<int32_t>(((450 * v) >> 10) + 50);
    };
    auto columnFor = [](int32_t a) {
        const int64_t h = a > 0 ? a - 1 : a;  // (65535 * a) >> 16
        return static_cast<int32_t>(((450 * h) >> 10) + 320);
    };
    // Search for the side and across values that put the base at a row/column.
    auto acrossFor = [&](int32_t row) {
        for (int32_t b = -3000; b <= 3000; ++b) {
            if (rowFor(b) == row) {
                return b;
            }
        }
        return INT32_MIN;
    };
    auto sideFor = [&](int32_t column) {
        for (int32_t a = 1; a <= 3000; ++a) {
            if (columnFor(a) == column) {
                return a;
            }
        }
        return INT32_MIN;
    };
    struct Case {
        int32_t row, column;
    };
    const Case cases[] = {
        {200, 637}, {200, 638}, {200, 639}, {200, 640}, {200, 700},  // right, and limb 2 left
        {-1, 400},  {-2, 400},  {-3, 400},  {-4, 400},               // top
        {476, 400}, {477, 400}, {478, 400}, {479, 400}, {480, 400},  // bottom
        {-2, 639},  {478, 638}, {476, 637},                          // corners
    };
    for (const Case& c : cases) {
        const int32_t b = acrossFor(c.row);
        const int32_t a = sideFor(c.column);
        ASSERT_NE(b, INT32_MIN) << c.row;
        ASSERT_NE(a, INT32_MIN) << c.column;
        SliceCount[0] = 0;
        AddPoint(0, a, b, 90);
        std::copy(before_.begin(), before_.end(), CompositionFrame);
        RenderFigure(0);
        const int32_t mirrored = columnFor(-a);
        std::vector<int32_t> expected;
        for (int32_t base : {c.column, mirrored}) {
            for (int32_t dr = 0; dr < 4; ++dr) {
                for (int32_t dc = 0; dc < (dr == 3 ? 2 : 3); ++dc) {
                    const int32_t r = c.row + dr, col = base + dc;
                    if (r >= 0 && r < 480 && col >= 0 && col < 640) {
                        expected.push_back(r * 640 + col);
                    }
                }
            }
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(ChangedPixels(), expected) << c.row << "," << c.column;
    }
}

// Whatever the data, nothing is written outside the buffers and no product
// overflows (the sanitizer build checks both); points far off draw nothing.
TEST_F(RenderFigureTest, ExtremeDataDrawsOnlyWhatFallsInside) {
    const int32_t extremes[] = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, INT32_MAX};
    for (int32_t row = 0; row < PoseCount; ++row) {
        SetPose(row, 0, extremes[row % 6], extremes[(row / 6) % 6], extremes[(row / 36) % 6]);
        SetPose(row, 1, extremes[(row + 1) % 6], 128, 12);
    }
    for (int32_t a : extremes) {
        for (int32_t b : extremes) {
            AddPoint(0, a, b, 100);
            AddPoint(173, a, b, 100);
        }
    }
    for (int32_t frame : {0, 1, 77, 256, 511, 1023, INT32_MAX, -1, INT32_MIN}) {
        RenderFigure(frame);
    }
    // Straight limbs: a point with a huge depth still draws, as the nearest.
    SetAllPoses(128, 128, 12);
    SliceCount[0] = 0;
    SliceCount[173] = 0;
    AddPoint(0, 0, 0, 5);
    AddPoint(0, 0, INT32_MAX, 6);  // P beyond 32 bits, on the same pixel
    RenderFigure(0);
    EXPECT_EQ(At(116, 320), 6u * 65793u);
    EXPECT_EQ(DepthBuffer[116 * 640 + 320], INT32_MAX);
}

// Negative frames continue the cycles: frame -1 shows what frame 25599 shows
// (25600 frames bring pose and turn back together).
TEST_F(RenderFigureTest, NegativeFramesMatchTheirPlaceInTheCycle) {
    std::mt19937 random(5);
    for (int32_t row = 0; row < PoseCount; ++row) {
        SetPose(row, 0, 128 + row % 30 - 15, 100 + row % 40, 12 - row % 20);
        SetPose(row, 1, 128 - row % 30 + 15, 120 - row % 40, 12 + row % 20);
    }
    for (int32_t l = 0; l < DrawnSliceCount; l += 3) {
        for (int32_t k = 0; k < 20; ++k) {
            AddPoint(l, static_cast<int32_t>(random() % 120),
                     226 + static_cast<int32_t>(random() % 60),
                     1 + static_cast<int32_t>(random() % 250));
        }
    }
    struct Pair {
        int32_t negative, positive;
    };
    for (const Pair& pair :
         {Pair{-1, 25599}, Pair{-25600, 0}, Pair{-12345, 13255}, Pair{INT32_MIN, 23552}}) {
        RenderFigure(pair.positive);
        const std::vector<PackedPixel> expected(CompositionFrame, CompositionFrame + FrameWords);
        std::copy(before_.begin(), before_.end(), CompositionFrame);
        RenderFigure(pair.negative);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), CompositionFrame))
            << pair.negative;
        std::copy(before_.begin(), before_.end(), CompositionFrame);
    }
}

// The fixture's frame, then `poses` (row, turn) drawn one after another by
// `draw`: a hash of the frame and both buffers after each.
struct Pose {
    int32_t row, turn;
};
size_t HashBytes(const void* bytes, size_t count) {
    return std::hash<std::string_view>{}(std::string_view(static_cast<const char*>(bytes), count));
}
std::vector<size_t> DrawPoses(const std::vector<PackedPixel>& frame, const std::vector<Pose>& poses,
                              void (*draw)(int32_t row, int32_t turn)) {
    std::copy(frame.begin(), frame.end(), CompositionFrame);
    std::vector<size_t> hashes;
    for (const Pose& pose : poses) {
        draw(pose.row, pose.turn);
        hashes.push_back(HashBytes(CompositionFrame, FrameWords * sizeof(PackedPixel)) ^
                         HashBytes(ShadeBuffer, sizeof ShadeBuffer) * 3 ^
                         HashBytes(DepthBuffer, sizeof DepthBuffer) * 5);
    }
    return hashes;
}

// At every level the drawing by keys leaves what the drawing in order does.
void ExpectEveryLevelDrawsInOrder(const std::vector<PackedPixel>& frame,
                                  const std::vector<Pose>& poses) {
    const std::vector<size_t> inOrder = DrawPoses(frame, poses, RenderFigurePoseInOrder);
    for (const VectorLevel level : RunnableVectorLevels()) {
        ScopedVectorLevel active(level);
        const std::vector<size_t> byKeys = DrawPoses(frame, poses, RenderFigurePose);
        for (size_t i = 0; i < poses.size(); ++i) {
            ASSERT_EQ(inOrder[i], byKeys[i])
                << VectorLevelName(level) << " row " << poses[i].row << " turn " << poses[i].turn;
        }
    }
}

// Many points of equal depth whose splats overlap from different base
// pixels, where the turn leaves the depth to the forward or the side value
// alone: the earliest drawn keeps each pixel, also when its shade is 0.
TEST_F(RenderFigureTest, EqualDepthsFromDifferentBasePixelsGoToTheEarlierPoint) {
    std::mt19937 random(7);
    for (int32_t row = 0; row < PoseCount; ++row) {
        SetPose(row, 0, 128 + row % 9 - 4, 128 - row % 7, 12 + row % 5);
        SetPose(row, 1, 128 - row % 9 + 4, 128 + row % 7, 12 - row % 5);
    }
    for (int32_t l = 0; l < DrawnSliceCount; ++l) {
        for (int32_t k = 0; k < 40; ++k) {
            // Few values of each, so that many points share a depth.
            AddPoint(l, static_cast<int32_t>(random() % 5) * 3 - 6,
                     static_cast<int32_t>(random() % 4) - 2,
                     k % 9 == 0 ? 256 : static_cast<int32_t>(random() % 256));
        }
    }
    std::vector<Pose> poses;
    for (const int32_t turn : {0, 128, 256, 384, 64, 200}) {
        for (const int32_t row : {0, 13, 57}) {
            poses.push_back({row, turn});
        }
    }
    ExpectEveryLevelDrawsInOrder(before_, poses);
}

// Straight limbs at turn 0 put a point's depth at 65535 × (b - 1) for b > 0
// and 65535 × b for b <= 0: the greatest and least depths that a key holds,
// and the next beyond them, each in the slice after a nearer and a farther
// point whose splats it overlaps, which are keyed before it is.
TEST_F(RenderFigureTest, DepthsAtAndBeyondTheKeysRangeDrawAsInOrder) {
    SetAllPoses(128, 128, 12);
    const int32_t acrossValues[] = {1025, 1026, -1024, -1025};
    for (const int32_t across : acrossValues) {
        SliceCount[0] = 0;
        SliceCount[1] = 0;
        AddPoint(0, 0, 1000, 40);
        AddPoint(0, 0, -1000, 140);
        AddPoint(1, 1, across, 90);
        ExpectEveryLevelDrawsInOrder(before_, {{0, 0}, {0, 0}});
    }
}

// Limbs at angle 0, whose cosine is 65536, at turns 0 and 128: a point's
// across or side value beyond 2^16 takes a product past 32 bits, where a
// vector path's lanes would wrap to a small depth; at full width its depth
// leaves 32 bits and it is drawn as the nearest. Each is drawn over a point
// of ordinary depth on the same pixel.
TEST_F(RenderFigureTest, ProductsBeyond32BitsDrawAsInOrder) {
    SetAllPoses(-384, -384, -500);
    struct Case {
        int32_t side, across, turn;
    };
    const Case cases[] = {{0, 65546, 0}, {0, -65546, 0}, {65541, 0, 128}, {-65541, 0, 128}};
    for (const Case& c : cases) {
        SliceCount[0] = 0;
        AddPoint(0, 0, 100, 40);
        AddPoint(0, c.side, c.across, 90);
        ExpectEveryLevelDrawsInOrder(before_, {{0, c.turn}});
    }
}

// Points at and around the bounds where a vector projection hands the pose
// to the drawing in order, mixed with ordinary points, in random poses: each
// vector path draws the portable path's pixels.
TEST_F(RenderFigureTest, VectorPathsMatchThePortableOneAtTheBoundsOfTheirArithmetic) {
    const int32_t edgeValues[] = {0,       1,         -1,        8191,    -8191,     8192,
                                  -8192,   16383,     -16383,    16384,   -16384,    100000,
                                  -100000, INT32_MAX, INT32_MIN, 1 << 30, -(1 << 30)};
    std::mt19937 random(11);
    const auto pick = [&](bool edge) {
        return edge ? edgeValues[random() % std::size(edgeValues)]
                    : static_cast<int32_t>(random() % 241) - 120;
    };
    for (int32_t slice = 0; slice < DrawnSliceCount; ++slice) {
        // Every third slice has points at the bounds; the rest are ordinary.
        const bool edgy = slice % 3 == 0;
        for (int32_t k = 0; k < 20 + slice % 9; ++k) {
            const bool edge = edgy && random() % 4 == 0;
            AddPoint(slice, pick(edge),
                     edge ? pick(true) : static_cast<int32_t>(random() % 200) - 100,
                     static_cast<int32_t>(random()));
        }
    }
    for (int32_t row = 0; row < PoseCount; ++row) {
        for (int32_t column = 0; column < MotionColumns; ++column) {
            MotionTable[row][column] = static_cast<int32_t>(random() % 2048) - 1024;
        }
    }
    const auto drawAll = [&] {
        std::copy(before_.begin(), before_.end(), CompositionFrame);
        std::vector<PackedPixel> frames;
        for (int32_t turn = 0; turn < 512; turn += 37) {
            RenderFigurePose(turn % PoseCount, turn);
            frames.insert(frames.end(), CompositionFrame, CompositionFrame + FrameWords);
        }
        return frames;
    };
    CompareWithPortable(
        drawAll,
        [](const std::vector<PackedPixel>& portable, const std::vector<PackedPixel>& vector) {
            ASSERT_TRUE(portable == vector);
        },
        VectorLevel::Avx512);
}

// The sanitizer build runs the projection and the drawing in order many
// times slower.
#if defined(__SANITIZE_ADDRESS__)
constexpr int32_t ProjectedTurnStep = 7;
constexpr int32_t InOrderTurnStep = 8;
#else
constexpr int32_t ProjectedTurnStep = 1;
constexpr int32_t InOrderTurnStep = 1;
#endif

// The generated figure in every pose at every turn position, both limbs,
// slice by slice: each vector projection gives the portable one's keys and
// bounds. Projecting is the figure's only vector step that depends on pose
// and turn together, so this covers the whole cycle at a fraction of the
// cost of drawing it. Each case takes ten poses, so that the cases share the
// cores; the sanitizer build takes every seventh turn.
constexpr int32_t PosesPerCase = 10;
class FigureProjection : public testing::TestWithParam<int32_t> {};

TEST_P(FigureProjection, VectorPathsProjectEveryPoseAndTurnAsThePortableOne) {
    LoadDemoDataFrom(PLIV_DATA_DIR);
    struct Limb {
        int32_t mirror;
        uint8_t shadeFlip;
    };
    const Limb limbs[] = {{1, 0}, {-1, 255}};
    static SliceKeys portable;
    static SliceKeys vector;
    const auto same = [](const SliceKeys& a, const SliceKeys& b) {
        const size_t count = static_cast<size_t>(a.count);
        return a.count == b.count && a.top == b.top && a.bottom == b.bottom && a.left == b.left &&
               a.right == b.right && std::memcmp(a.base, b.base, count * sizeof a.base[0]) == 0 &&
               std::memcmp(a.key, b.key, count * sizeof a.key[0]) == 0;
    };
    for (int32_t row = GetParam(); row < GetParam() + PosesPerCase; ++row) {
        for (int32_t limb = 0; limb < 2; ++limb) {
            const int32_t* motion = &MotionTable[row][3 * limb];
            SlicePlace places[DrawnSliceCount];
            PlaceSlices(motion[0], motion[1], motion[2], places);
            for (int32_t turn = row % ProjectedTurnStep; turn < 512; turn += ProjectedTurnStep) {
                const LimbTurn limbTurn =
                    TurnLimb(SineTable[turn], CosineTable[turn], limbs[limb].mirror);
                int32_t order = limb * FigureRecordCount;
                for (int32_t l = 0; l < DrawnSliceCount; ++l) {
                    ChooseKeyPaths(VectorLevel::Portable);
                    const bool fits = ProjectSliceKeys(l, places[l], limbTurn,
                                                       limbs[limb].shadeFlip, order, portable);
                    for (const VectorLevel level : RunnableVectorLevels()) {
                        ChooseKeyPaths(level);
                        if (!fits ||
                            !ProjectSliceKeys(l, places[l], limbTurn, limbs[limb].shadeFlip, order,
                                              vector) ||
                            !same(portable, vector)) {
                            ChooseKeyPaths(StartupVectorLevel());
                            FAIL() << VectorLevelName(level) << " pose " << row << " limb " << limb
                                   << " turn " << turn << " slice " << l;
                        }
                    }
                    order += portable.count;
                }
            }
        }
    }
    ChooseKeyPaths(StartupVectorLevel());
}
INSTANTIATE_TEST_SUITE_P(PosesFrom, FigureProjection, testing::Range(0, PoseCount, PosesPerCase));

// The generated figure through every turn position, each pose at about ten
// of them: each vector path leaves the portable path's frame and buffers.
TEST(RenderFigurePose, VectorPathsDrawThePortableFigure) {
    LoadDemoDataFrom(PLIV_DATA_DIR);
    std::vector<PackedPixel> frame(FrameWords);
    for (int32_t i = 0; i < FrameWords; ++i) {
        frame[static_cast<size_t>(i)] = static_cast<uint32_t>(i) * 2654435761u;
    }
    std::vector<Pose> poses;
    for (int32_t turn = 0; turn < 512; ++turn) {
        for (const int32_t row : {turn % PoseCount, (turn * 37 + 11) % PoseCount}) {
            poses.push_back({row, turn});
        }
    }
    CompareWithPortable(
        [&] { return DrawPoses(frame, poses, RenderFigurePose); },
        [&](const std::vector<size_t>& portable, const std::vector<size_t>& vector) {
            for (size_t i = 0; i < portable.size(); ++i) {
                ASSERT_EQ(portable[i], vector[i])
                    << "row " << poses[i].row << " turn " << poses[i].turn;
            }
        },
        VectorLevel::Avx512);
}

// The generated figure through the turn positions, drawn by keys at the
// portable level and in order: the same frames and buffers.
TEST(RenderFigurePose, KeysDrawTheGeneratedFigureAsInOrder) {
    LoadDemoDataFrom(PLIV_DATA_DIR);
    std::vector<PackedPixel> frame(FrameWords);
    for (int32_t i = 0; i < FrameWords; ++i) {
        frame[static_cast<size_t>(i)] = static_cast<uint32_t>(i) * 2654435761u;
    }
    std::vector<Pose> poses;
    for (int32_t turn = 0; turn < 512; turn += InOrderTurnStep) {
        poses.push_back({(turn * 37 + 11) % PoseCount, turn});
    }
    const std::vector<size_t> inOrder = DrawPoses(frame, poses, RenderFigurePoseInOrder);
    ScopedVectorLevel portable(VectorLevel::Portable);
    const std::vector<size_t> byKeys = DrawPoses(frame, poses, RenderFigurePose);
    for (size_t i = 0; i < poses.size(); ++i) {
        ASSERT_EQ(inOrder[i], byKeys[i]) << "row " << poses[i].row << " turn " << poses[i].turn;
    }
}

}  // namespace
