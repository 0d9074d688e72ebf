// Tests of the figure files that pliv-make-data writes, and of the demo without them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "assets/data_set.h"
#include "figure/figure_data.h"
#include "figure/figure_renderer.h"
#include "support/run_program.h"

namespace {

std::vector<int32_t> LittleEndianWords(const std::string& bytes) {
    std::vector<int32_t> words;
    for (size_t i = 0; i + 3 < bytes.size(); i += 4) {
        const uint32_t word = static_cast<uint8_t>(bytes[i]) |
                              static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8 |
                              static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 2])) << 16 |
                              static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 3])) << 24;
        words.push_back(static_cast<int32_t>(word));
    }
    return words;
}

TEST(MakeFigure, WritesTheSameFiguresEveryRun) {
    const std::string out = MakeTempFolder("make-figure");
    const ProgramResult run = RunProgram({PLIV_MAKE_DATA, out});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* name : {ModelFileName, MotionFileName}) {
        const std::string made = ReadFileBytes(out + "/" + name);
        EXPECT_FALSE(made.empty()) << name;
        EXPECT_EQ(made, ReadFileBytes(std::string(PLIV_DATA_DIR) + "/" + name)) << name;
    }
}

// Every point fits a slice, every drawn point shows (no see-through grey on
// either leg), and the legs are not thin lines.
TEST(MakeFigure, ModelFillsTheSlicesWithVisiblePoints) {
    const std::vector<int32_t> words =
        LittleEndianWords(ReadFileBytes(std::string(PLIV_DATA_DIR) + "/" + ModelFileName));
    ASSERT_EQ(words.size(), 21228u * 4);
    int32_t perSlice[190] = {};
    int32_t sideMin = INT32_MAX, sideMax = INT32_MIN;
    for (size_t i = 0; i < words.size(); i += 4) {
        const int32_t along = words[i], side = words[i + 1], shade = words[i + 3] & 0xFF;
        ASSERT_GE(along, 148) << i / 4;
        ASSERT_LE(along, 719) << i / 4;
        ++perSlice[(along - 150) / 3];
        if (along <= 671) {
            EXPECT_GT(shade, 0) << i / 4;
            EXPECT_LT(shade, 255) << i / 4;
        }
        sideMin = std::min(sideMin, side + 120);
        sideMax = std::max(sideMax, side + 120);
    }
    EXPECT_LE(*std::max_element(perSlice, perSlice + 190), 270);
    EXPECT_GT(*std::min_element(perSlice, perSlice + 174), 0);
    // The leg lies wholly beside the centre plane, so its mirror image stands apart.
    EXPECT_GT(sideMin, 0);
    EXPECT_GT(sideMax - sideMin, 40);
}

// The two legs walk the same cycle half a cycle apart; the thigh swings and
// the knee bends.
TEST(MakeFigure, MotionIsOneWalkCycleWithTheLegsInOppositePhase) {
    const std::vector<int32_t> words =
        LittleEndianWords(ReadFileBytes(std::string(PLIV_DATA_DIR) + "/" + MotionFileName));
    ASSERT_EQ(words.size(), 600u);
    int32_t thighMin = INT32_MAX, thighMax = INT32_MIN, kneeMax = INT32_MIN;
    for (int32_t row = 0; row < 100; ++row) {
        const int32_t half = (row + 50) % 100;
        for (int32_t joint = 0; joint < 3; ++joint) {
            EXPECT_EQ(words[row * 6 + 3 + joint], words[half * 6 + joint]) << row;
        }
        const int32_t thigh = 128 - words[row * 6] / 16;
        const int32_t shin = 128 - words[row * 6 + 1] / 16;
        thighMin = std::min(thighMin, thigh);
        thighMax = std::max(thighMax, thigh);
        kneeMax = std::max(kneeMax, thigh - shin);
    }
    EXPECT_GT(thighMax - thighMin, 40);  // steps of 1/512 turn
    EXPECT_GT(kneeMax, 60);
}

// The generated figure's tables, built as the demo builds them.
void BuildGeneratedFigure() {
    const std::string model = ReadFileBytes(std::string(PLIV_DATA_DIR) + "/" + ModelFileName);
    const std::string motion = ReadFileBytes(std::string(PLIV_DATA_DIR) + "/" + MotionFileName);
    ASSERT_EQ(model.size(), size_t{FigureRecordCount} * FigureRecordBytes);
    char reason[160];
    ASSERT_LT(
        BuildSliceTables(reinterpret_cast<const uint8_t*>(model.data()), reason, sizeof reason), 0)
        << reason;
    BuildMotionTable(reinterpret_cast<const uint8_t*>(motion.data()), motion.size());
    BuildAngleTables();
}

// The screen row of a leg's lowest point in a pose: where its foot meets the
// ground. The turn moves only columns, so rows depend on the pose alone.
int64_t LowestRow(int32_t row, int32_t limb) {
    const int32_t* motion = &MotionTable[row][3 * limb];
    SlicePlace places[DrawnSliceCount];
    PlaceSlices(motion[0], motion[1], motion[2], places);
    int64_t lowest = 0;
    for (int32_t l = 0; l < DrawnSliceCount; ++l) {
        for (int32_t k = 0; k < SliceCount[l]; ++k) {
            lowest = std::max(lowest, ScreenRowOf(PointVertical(places[l], SliceAcross[l][k])));
        }
    }
    return lowest;
}

// The figure walks on the spot: the first leg strikes the ground with its
// heel at pose 0 and the second at pose 50, which the demo shows on every
// 600 ms, so on every bar line. A standing foot stays on the ground, and a
// swinging one lifts as far as a real step's.
TEST(MakeFigure, WalksWithPlantedFeetAndHeelStrikesOnTheBar) {
    BuildGeneratedFigure();
    int64_t ground = 0;
    int64_t lowest[2][PoseCount];
    for (int32_t row = 0; row < PoseCount; ++row) {
        for (int32_t limb = 0; limb < 2; ++limb) {
            lowest[limb][row] = LowestRow(row, limb);
            ground = std::max(ground, lowest[limb][row]);
        }
    }
    constexpr int64_t Planted = 2;  // pixels a standing foot may rise
    constexpr int32_t StancePoses = 60;
    for (int32_t limb = 0; limb < 2; ++limb) {
        const int32_t strike = limb * PoseCount / 2;
        int64_t lift = 0, rise = 0;
        for (int32_t i = 0; i < PoseCount; ++i) {
            const int32_t row = (strike + i) % PoseCount;
            const int64_t height = ground - lowest[limb][row];
            if (i < StancePoses) {
                EXPECT_LE(height, Planted) << "leg " << limb << " pose " << row;
                rise = std::max(rise, height);
            } else {
                lift = std::max(lift, height);
            }
        }
        // The heel comes down on the strike, not before it.
        EXPECT_GT(ground - lowest[limb][(strike + PoseCount - 1) % PoseCount], Planted) << limb;
        EXPECT_GE(lift, 12) << limb;
        EXPECT_LE(lift, 28) << limb;
        std::printf(
            "leg %d on the ground at row %lld: standing foot within %lld px, swinging foot "
            "lifts %lld px\n",
            limb, static_cast<long long>(ground), static_cast<long long>(rise),
            static_cast<long long>(lift));
    }
}

TEST(FigureFiles, DemoDataWithoutAModelEndsTheRunNamingIt) {
    const std::string data = MakeTempFolder("no-model");
    std::filesystem::copy_file(std::string(PLIV_DATA_DIR) + "/" + MotionFileName,
                               data + "/" + MotionFileName);
    const ProgramResult run =
        RunProgram({PLIV_CAPTURE, "--data", data, "--output", MakeTempFolder("no-model-out")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "can't open \"pierna8.3d\" for reading: No such file or directory\n");
}

}  // namespace
