// Tests of reading the figure's model and motion files, and of their refusals.
#include "figure/figure_data.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/data_set.h"
#include "support/fake_platform.h"
#include "support/temp_folder.h"

namespace {

// One point of the model file. ModelBytes writes the four fields in this order, 16 bytes a record,
// and along alone decides the slice.
struct Record {
    int32_t along, side, across, shade;
};

// Casting to unsigned first makes the right shift well defined for negative values, and each cast
// to char keeps the low byte: 320 becomes 40 01 00 00.
void PutLittleEndian(std::string& bytes, int32_t value) {
    const uint32_t word = static_cast<uint32_t>(value);
    for (int32_t shift = 0; shift < 32; shift += 8) {
        bytes.push_back(static_cast<char>(word >> shift));
    }
}

// `leading` records first, then filler spread over the slices that still
// have room, up to the full count.
std::string ModelBytes(const std::vector<Record>& leading) {
    std::string bytes;
    // Points per slice so far, so that filler never overfills a slice which the leading records
    // have already filled.
    int32_t counts[SliceTotal] = {};
    for (const Record& record : leading) {
        PutLittleEndian(bytes, record.along);
        PutLittleEndian(bytes, record.side);
        PutLittleEndian(bytes, record.across);
        PutLittleEndian(bytes, record.shade);
        // Values outside 148 to 719 have no slice and would index outside counts: 147 gives -3 / 3
        // = -1 and 720 gives 570 / 3 = 190. They are still written, as the refusal tests need them
        // in the file.
        if (record.along >= 148 && record.along <= 719) {
            // Division truncates toward zero, so slice 0 takes five values of along, 148 to 152,
            // and the others three each: 153 gives 1, 719 gives 189.
            ++counts[(record.along - 150) / 3];
        }
    }
    int32_t slice = 0;
    for (int32_t i = static_cast<int32_t>(leading.size()); i < FigureRecordCount; ++i) {
        // Ends because the slices together have far more room than there are records. The test is
        // >= since a caller may put more than SliceCapacity points into one slice on purpose.
        while (counts[slice] >= SliceCapacity) {
            slice = (slice + 1) % SliceTotal;
        }
        ++counts[slice];
        // The middle value of each slice's three: 151 for slice 0, 718 for slice 189.
        PutLittleEndian(bytes, 151 + 3 * slice);
        PutLittleEndian(bytes, 0);
        PutLittleEndian(bytes, 0);
        PutLittleEndian(bytes, 1);
        slice = (slice + 1) % SliceTotal;
    }
    return bytes;
}

// Adds no padding up to the full table, so a short list makes a short file.
std::string MotionBytes(const std::vector<int32_t>& values) {
    std::string bytes;
    for (int32_t value : values) {
        PutLittleEndian(bytes, value);
    }
    return bytes;
}

// Runs LoadFigureData in a scratch folder holding the given files (a null
// file is left out), and keeps what it printed and the exit it asked for.
class FigureDataTest : public testing::Test {
protected:
    void SetUp() override {
        folder_ = MakeTempFolder("figure-data");
        home_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_);
    }
    // Leaves the scratch folder before deleting it; the next test's SetUp asks for the current
    // directory, which must still exist.
    void TearDown() override {
        std::filesystem::current_path(home_);
        std::filesystem::remove_all(folder_);
    }

    // The name is relative, so the file lands in the scratch folder that SetUp made current.
    // Binary mode keeps the bytes as given.
    static void Write(const char* name, const std::string& bytes) {
        std::FILE* file = std::fopen(name, "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }

    // Exit status asked for, or -1 when the loader returned.
    int Load(const std::string* model, const std::string* motion) {
        // A test may call Load several times, so files of an earlier call go first; otherwise a
        // null argument would find the old file.
        std::filesystem::remove(ModelFileName);
        std::filesystem::remove(MotionFileName);
        if (model != nullptr) {
            Write(ModelFileName, *model);
        }
        if (motion != nullptr) {
            Write(MotionFileName, *motion);
        }
        // Has to be alive while the loader runs: a requested exit then arrives here as a FakeExit
        // instead of ending the test program.
        FakePlatform fake;
        testing::internal::CaptureStderr();
        int status = -1;
        try {
            LoadFigureData();
        } catch (const FakeExit& exit) {
            status = exit.status;
        }
        // Reached both after a return and after a FakeExit, so each capture is closed before the
        // next Load opens another.
        err_ = testing::internal::GetCapturedStderr();
        return status;
    }

    // What the latest Load printed; each call replaces it.
    std::string err_;

private:
    std::filesystem::path folder_, home_;
};

TEST(AngleTables, HoldTheReferenceEntries) {
    BuildAngleTables();
    struct Entry {
        int32_t index, sine, cosine;
    };
    // The entries are exact, with no tolerance. Indices 512 apart are the same angle a full turn
    // later, yet 13 and 525 differ by one in sine, and 0 and 512 in cosine.
    const Entry entries[] = {
        {0, 0, 65535},      {1, 804, 65531},     {64, 46341, 46340}, {128, 65535, 0},
        {256, 0, -65535},   {384, -65535, 0},    {512, 0, 65536},    {576, 46340, 46340},
        {640, 65535, 0},    {768, 0, -65535},    {896, -65535, 0},   {1023, -804, 65531},
        {13, 10411, 64703}, {525, 10410, 64703},
    };
    for (const Entry& entry : entries) {
        EXPECT_EQ(SineTable[entry.index], entry.sine) << entry.index;
        EXPECT_EQ(CosineTable[entry.index], entry.cosine) << entry.index;
    }
}

// The step is not exactly a 512th of a turn, so the halves differ in places.
TEST(AngleTables, HalvesDifferByOneUnitInTwentyEightAndTwentyNinePairs) {
    BuildAngleTables();
    int32_t sinePairs = 0, cosinePairs = 0;
    for (int32_t j = 0; j < 512; ++j) {
        EXPECT_LE(std::abs(SineTable[j] - SineTable[j + 512]), 1) << j;
        EXPECT_LE(std::abs(CosineTable[j] - CosineTable[j + 512]), 1) << j;
        // Each comparison adds 1 when the halves differ, as 10411 and 10410 do at j = 13.
        sinePairs += SineTable[j] != SineTable[j + 512];
        cosinePairs += CosineTable[j] != CosineTable[j + 512];
    }
    EXPECT_EQ(sinePairs, 28);
    EXPECT_EQ(cosinePairs, 29);
}

TEST_F(FigureDataTest, MotionValuesAreDividedBySixteenTowardZero) {
    const std::string model = ModelBytes({});
    std::vector<int32_t> values(PoseCount * MotionColumns, 0);
    const int32_t raw[] = {15, -15, 16, -16, -17, 31, INT32_MIN, INT32_MAX};
    // An arithmetic shift would round down instead, giving -1 for -15 and -2 for -17.
    const int32_t expected[] = {0, 0, 1, -1, -1, 1, INT32_MIN / 16, INT32_MAX / 16};
    for (size_t i = 0; i < std::size(raw); ++i) {
        values[i + 3] = raw[i];  // across rows: row 0 columns 3..5, row 1 ...
    }
    // The last value of the file, which belongs in row 99, column 5.
    values[599] = -32;
    const std::string motion = MotionBytes(values);
    ASSERT_EQ(Load(&model, &motion), -1) << err_;
    for (size_t i = 0; i < std::size(raw); ++i) {
        EXPECT_EQ(MotionTable[(i + 3) / 6][(i + 3) % 6], expected[i]) << raw[i];
    }
    EXPECT_EQ(MotionTable[99][5], -2);
    EXPECT_EQ(err_, "");
}

// The values a short file doesn't supply are zero, also those of an earlier
// load; a value cut short keeps the bytes it has.
TEST_F(FigureDataTest, AShortMotionFileLeavesTheRestZero) {
    const std::string model = ModelBytes({});
    // Fills every cell with 160 / 16 = 10, so a cell that the next load failed to clear would
    // show.
    const std::string full = MotionBytes(std::vector<int32_t>(600, 160));
    ASSERT_EQ(Load(&model, &full), -1);
    ASSERT_EQ(MotionTable[99][5], 10);

    // Two whole values, then only the two low bytes of a third; with the missing high bytes as
    // zero it reads 0x0140 = 320, and 320 / 16 = 20.
    const std::string shortMotion = MotionBytes({320, 48}) + std::string("\x40\x01", 2);
    ASSERT_EQ(Load(&model, &shortMotion), -1) << err_;
    EXPECT_EQ(MotionTable[0][0], 20);
    EXPECT_EQ(MotionTable[0][1], 3);
    EXPECT_EQ(MotionTable[0][2], 20);  // 0x0140
    EXPECT_EQ(MotionTable[0][3], 0);
    EXPECT_EQ(MotionTable[99][5], 0);

    // An empty motion file is accepted and clears the table, unlike a missing one, which ends the
    // run.
    const std::string empty;
    ASSERT_EQ(Load(&model, &empty), -1);
    EXPECT_EQ(MotionTable[0][0], 0);
}

TEST_F(FigureDataTest, RecordsLandInTheirSlicesInFileOrder) {
    const std::vector<Record> leading = {
        {150, 0, 256, 10},    {148, -120, 0, 11}, {149, 5, 300, 256},
        {152, -1, -1, 0x1FF}, {153, 7, 8, 9},     {671, 1, 2, 3},
        {672, 4, 5, 6},       {719, 0, 0, 7},     {INT32_C(151), INT32_MAX, INT32_MIN, -1},
    };
    const std::string model = ModelBytes(leading) + "bytes beyond the records are ignored";
    const std::string motion = MotionBytes({});
    ASSERT_EQ(Load(&model, &motion), -1) << err_;

    int32_t total = 0;
    for (int32_t count : SliceCount) {
        total += count;
    }
    EXPECT_EQ(total, FigureRecordCount);

    struct Stored {
        int32_t slice, k, side, across, shade;
    };
    // Side is stored 120 higher and across 256 lower than in the file: {149, 5, 300} becomes 125
    // and 44. k counts a slice's points in file order, and the filler comes after these.
    const Stored stored[] = {
        {0, 0, 120, 0, 10},
        {0, 1, 0, -256, 11},
        {0, 2, 125, 44, 256},
        {0, 3, 119, -257, 0x1FF},
        {0, 4, INT32_MIN + 119, INT32_MAX - 255, -1},  // wrapped, not overflowed
        {1, 0, 127, -248, 9},
        {173, 0, 121, -254, 3},
        {174, 0, 124, -251, 6},
        {189, 0, 120, -256, 7},
    };
    for (const Stored& s : stored) {
        EXPECT_EQ(SliceSide[s.slice][s.k], s.side) << s.slice << "/" << s.k;
        EXPECT_EQ(SliceAcross[s.slice][s.k], s.across) << s.slice << "/" << s.k;
        EXPECT_EQ(SliceShade[s.slice][s.k], s.shade) << s.slice << "/" << s.k;
    }
    EXPECT_EQ(SliceShade[0][2] & 0xFF, 0);  // a shade of 256 is see-through
}

TEST_F(FigureDataTest, FilesThatCantFeedTheTablesEndTheRunWithOneLine) {
    const std::string model = ModelBytes({});
    const std::string motion = MotionBytes({});
    const std::string shortModel = model.substr(0, model.size() - 1);
    // The bad record comes second, so the message must count records from 0 and skip the valid
    // one.
    const std::string along147 = ModelBytes({{150, 0, 0, 1}, {147, 0, 0, 1}});
    const std::string along720 = ModelBytes({{720, 0, 0, 1}});
    // Three bad records: the first in the file is reported, not the one with the smallest along.
    const std::string alongMin = ModelBytes({{1, 0, 0, 1}, {2, 0, 0, 1}, {INT32_MIN, 0, 0, 1}});
    // 161 falls in slice 3, as (161 - 150) / 3 = 3. With one point too many, the record refused is
    // number 270, the 271st.
    std::vector<Record> crowded(SliceCapacity + 1, Record{161, 0, 0, 1});
    const std::string overfull = ModelBytes(crowded);
    const std::vector<Record> full(SliceCapacity, Record{161, 0, 0, 1});
    const std::string justFull = ModelBytes(full);
    struct Case {
        const char* what;
        const std::string* model;
        const std::string* motion;
        const char* mentions;
    };
    const Case cases[] = {
        {"no model file", nullptr, &motion, "can't open \"pierna8.3d\""},
        {"no motion file", &model, nullptr, "can't open \"motion.ani\""},
        {"model one byte short", &shortModel, &motion, "\"pierna8.3d\" holds 339647 bytes"},
        {"along 147", &along147, &motion, "point record 1 "},
        {"along 720", &along720, &motion, "point record 0 "},
        {"along 1, before the smallest", &alongMin, &motion, "point record 0 "},
        {"271st point of slice 3", &overfull, &motion, "point record 270 "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Load(c.model, c.motion), 1) << c.what;
        // The space that ends the "point record" texts keeps record 1 from matching record 10.
        EXPECT_NE(err_.find(c.mentions), std::string::npos) << c.what << ": " << err_;
        // The first newline must be the last character. Empty output would pass this too, as npos
        // equals 0 - 1, but the check above rules it out.
        EXPECT_EQ(err_.find('\n'), err_.size() - 1) << c.what << ": one line: " << err_;
    }
    EXPECT_EQ(Load(&justFull, &motion), -1) << "270 points fit: " << err_;
    EXPECT_EQ(SliceCount[3], SliceCapacity);
}

}  // namespace
