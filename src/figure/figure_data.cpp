// Loading of the figure's model and pose files into the renderer's tables.
#include "figure/figure_data.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "assets/data_set.h"
#include "base/exact_sine.h"
#include "platform/platform.h"

int32_t MotionTable[PoseCount][MotionColumns];
// How many leading entries of a slice's row are in use in the three tables below; entries past it
// mean nothing.
int32_t SliceCount[SliceTotal];
int32_t SliceSide[SliceTotal][SliceCapacity];
int32_t SliceAcross[SliceTotal][SliceCapacity];
int32_t SliceShade[SliceTotal][SliceCapacity];
int32_t SineTable[AngleTableSize];
int32_t CosineTable[AngleTableSize];

namespace {

constexpr size_t ModelFileBytes = size_t{FigureRecordCount} * FigureRecordBytes;

uint8_t ModelBytes[ModelFileBytes];
uint8_t MotionBytes[MotionFileBytes];

// 1.0 in the tables' 16.16 fixed point.
constexpr double FixedPointOne = 65536.0;
// Dividing by a power of two is exact: the step is the double nearest to
// 0.01227184375, bit for bit.
static_assert(AngleStep == 0.01227184375);

// Little-endian whatever the host's byte order.
int32_t DecodeInt32(const uint8_t* bytes) {
    // Each byte is widened before its shift, since a byte promoted to int could overflow at 24. F0
    // FF FF FF gives 0xFFFFFFF0, which is -16.
    const uint32_t word = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                          static_cast<uint32_t>(bytes[2]) << 16 |
                          static_cast<uint32_t>(bytes[3]) << 24;
    return static_cast<int32_t>(word);
}

// Reads up to `capacity` bytes and returns how many; a file that can't be
// opened ends the run with the same line as a picture's.
size_t ReadFileBytes(const char* name, uint8_t* buffer, size_t capacity) {
    std::FILE* file = std::fopen(name, "rb");
    if (file == nullptr) {
        // Saved at once, before another library call can change errno.
        const int reason = errno;
        ExitFatally(1, "can't open \"%s\" for reading: %s", name, std::strerror(reason));
    }
    // A short file gives a smaller count, not an error, and bytes beyond capacity are left unread;
    // the callers judge the count.
    const size_t count = std::fread(buffer, 1, capacity, file);
    std::fclose(file);
    return count;
}

}  // namespace

// Appends each record to the slice its distance along the limb falls in, keeping file order within
// a slice. The caller must supply all FigureRecordCount records, as no length is checked here. On
// failure the records before the bad one stay in the tables.
int32_t BuildSliceTables(const uint8_t* records, char* reason, size_t reasonSize) {
    std::memset(SliceCount, 0, sizeof SliceCount);
    for (int32_t index = 0; index < FigureRecordCount; ++index) {
        const uint8_t* record = records + size_t{static_cast<uint32_t>(index)} * FigureRecordBytes;
        const int32_t along = DecodeInt32(record);
        const int32_t side = DecodeInt32(record + 4);
        const int32_t across = DecodeInt32(record + 8);
        const int32_t shade = DecodeInt32(record + 12);
        if (along < AlongMin || along > AlongMax) {
            std::snprintf(reason, reasonSize, "along %d lies outside %d..%d", along, AlongMin,
                          AlongMax);
            return index;
        }
        // Division truncates towards zero, so 148 and 149 join slice 0 with 150 to 152. The
        // greatest distance, 719, gives 569 / 3 = 189, the last slice; the range test above thus
        // keeps s a valid index.
        const int32_t s = (along - LimbStartDistance) / SliceSpacing;
        const int32_t k = SliceCount[s];
        // k is the next free entry, so a full slice is refused before anything is written past its
        // row.
        if (k == SliceCapacity) {
            std::snprintf(reason, reasonSize, "it would be point %d of slice %d, which holds %d",
                          k + 1, s, SliceCapacity);
            return index;
        }
        SliceCount[s] = k + 1;
        // Wrapping offsets: any 32-bit field is stored without overflow.
        SliceSide[s][k] = static_cast<int32_t>(static_cast<uint32_t>(side) + 120u);
        SliceAcross[s][k] = static_cast<int32_t>(static_cast<uint32_t>(across) - 256u);
        SliceShade[s][k] = shade;
    }
    return -1;
}

// Copying into a zeroed buffer lets the loop decode every entry however short the input is; bytes
// beyond the buffer's size are ignored.
void BuildMotionTable(const uint8_t* bytes, size_t byteCount) {
    uint8_t padded[MotionFileBytes] = {};
    std::memcpy(padded, bytes, byteCount < sizeof padded ? byteCount : sizeof padded);
    for (int32_t row = 0; row < PoseCount; ++row) {
        for (int32_t column = 0; column < MotionColumns; ++column) {
            // Values are stored row by row: row 2, column 3 is value 15, at byte 60. Dividing by
            // 16 rounds towards zero, so -20 gives -1, where a right shift would give -2.
            MotionTable[row][column] =
                DecodeInt32(padded + (row * MotionColumns + column) * 4) / 16;
        }
    }
}

void BuildAngleTables() {
    for (int32_t i = -StepsPerTurn; i < StepsPerTurn; ++i) {
        // Multiplied afresh for each entry, so rounding errors don't add up along the table. Step
        // -512 fills entry 0 and step 511 entry 1023; the casts below drop the fraction towards
        // zero.
        const double a = i * AngleStep;
        SineTable[i + StepsPerTurn] = static_cast<int32_t>(ComputeSine(a) * FixedPointOne);
        CosineTable[i + StepsPerTurn] = static_cast<int32_t>(ComputeCosine(a) * FixedPointOne);
    }
}

void LoadFigureData() {
    const size_t modelRead = ReadFileBytes(ModelFileName, ModelBytes, sizeof ModelBytes);
    // BuildSliceTables reads every record unchecked, so a short model must stop here. The motion
    // file needs no such test, because BuildMotionTable fills in zeros.
    if (modelRead < ModelFileBytes) {
        ExitFatally(1, "%s: \"%s\" holds %zu bytes; its %d point records need %zu", ProgramName,
                    ModelFileName, modelRead, FigureRecordCount, ModelFileBytes);
    }
    const size_t motionRead = ReadFileBytes(MotionFileName, MotionBytes, sizeof MotionBytes);
    BuildMotionTable(MotionBytes, motionRead);
    char reason[128];
    const int32_t bad = BuildSliceTables(ModelBytes, reason, sizeof reason);
    // reason is written only when a record is refused, so it may be read only in this branch.
    if (bad >= 0) {
        ExitFatally(1, "%s: \"%s\": point record %d is unusable: %s", ProgramName, ModelFileName,
                    bad, reason);
    }
    BuildAngleTables();
}
