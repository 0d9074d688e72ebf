// The frames the stage benchmarks replay, and the memory floors of their stages.
#include "stage_floors.h"

#include <algorithm>
#include <cstring>

#include "compositing/sprite_scatter.h"
#include "driver/compose_frame.h"
#include "driver/demo_clock.h"
#include "figure/figure_data.h"
#include "floor_ratio.h"
#include "generated_data.h"

namespace {

// Where the floors write what they read, so that no stage's frame changes.
PackedPixel ScratchFrame[FrameWords];
// Copying one and a half frames reads 1.5 and writes 1.5: three frames of traffic, the same as two
// read and one written.
PackedPixel ScratchFade[FrameWords * 3 / 2];

// At 16 ms apart from 900, the planned times end at 900 + 16 * 255 = 4980.
constexpr int32_t PlannedFrameCount = 256;

}  // namespace

// Scans row by row and either extends the last run or opens a new one. Columns 5, 6, 7 and 9 of
// row 2 give {2, 5, 7} and {2, 9, 9}. A fully cleared buffer gives no runs.
std::vector<RowRun> FindFigureRuns() {
    std::vector<RowRun> runs;
    for (int32_t row = 0; row < ScreenHeight; ++row) {
        for (int32_t column = 0; column < ScreenWidth; ++column) {
            if (DepthBuffer[row * ScreenWidth + column] == DepthCleared) {
                continue;
            }
            // The row test matters: a run ending at column 4 must not absorb column 5 of the next
            // row.
            if (!runs.empty() && runs.back().row == row && runs.back().right == column - 1) {
                runs.back().right = column;
            } else {
                runs.push_back({row, column, column});
            }
        }
    }
    return runs;
}

namespace {

// The runs that cover every pixel of either's.
std::vector<RowRun> UniteRuns(const std::vector<RowRun>& a, const std::vector<RowRun>& b) {
    // Marking pixels first means that overlapping or touching runs merge, and a pixel in both
    // lists is counted once.
    std::vector<bool> covered(FrameWords);
    for (const std::vector<RowRun>* runs : {&a, &b}) {
        for (const RowRun& run : *runs) {
            for (int32_t column = run.left; column <= run.right; ++column) {
                covered[static_cast<size_t>(run.row * ScreenWidth + column)] = true;
            }
        }
    }
    std::vector<RowRun> united;
    for (int32_t row = 0; row < ScreenHeight; ++row) {
        for (int32_t column = 0; column < ScreenWidth; ++column) {
            if (!covered[static_cast<size_t>(row * ScreenWidth + column)]) {
                continue;
            }
            if (!united.empty() && united.back().row == row && united.back().right == column - 1) {
                united.back().right = column;
            } else {
                united.push_back({row, column, column});
            }
        }
    }
    return united;
}

// A run is a few cache lines: 16 bytes a step, which the compiler keeps
// inline, so that no library call's fixed cost is counted as traffic.
using Chunk = uint8_t __attribute__((vector_size(16)));

// Stores whole chunks, then the remainder one word at a time: ten 4-byte words take two chunks and
// two single stores. memcpy is used because a run may start at an address that isn't 16-byte
// aligned.
template <class Word>
void FillRun(Word* words, int32_t count, Word value) {
    constexpr int32_t PerChunk = sizeof(Chunk) / sizeof(Word);
    Word pattern[PerChunk];
    std::fill_n(pattern, PerChunk, value);
    Chunk chunk;
    std::memcpy(&chunk, pattern, sizeof chunk);
    int32_t i = 0;
    for (; i + PerChunk <= count; i += PerChunk) {
        std::memcpy(words + i, &chunk, sizeof chunk);
    }
    for (; i < count; ++i) {
        words[i] = value;
    }
}

// Reads `count` words in 16-byte steps, as fast as they can be read.
Chunk ReadRun(const int32_t* words, int32_t count) {
    constexpr int32_t PerChunk = sizeof(Chunk) / sizeof(int32_t);
    Chunk seen = {};
    int32_t i = 0;
    for (; i + PerChunk <= count; i += PerChunk) {
        Chunk chunk;
        std::memcpy(&chunk, words + i, sizeof chunk);
        // Folding each chunk into the result keeps the loads from being discarded; the value
        // itself means nothing.
        seen |= chunk;
    }
    for (; i < count; ++i) {
        // One byte of the word is enough to make its load necessary.
        seen[0] |= static_cast<uint8_t>(words[i]);
    }
    return seen;
}

// A run shorter than a chunk goes entirely through the second loop.
void CopyRun(PackedPixel* destination, const PackedPixel* source, int32_t count) {
    constexpr int32_t PerChunk = sizeof(Chunk) / sizeof(PackedPixel);
    int32_t i = 0;
    for (; i + PerChunk <= count; i += PerChunk) {
        Chunk chunk;
        std::memcpy(&chunk, source + i, sizeof chunk);
        std::memcpy(destination + i, &chunk, sizeof chunk);
    }
    for (; i < count; ++i) {
        destination[i] = source[i];
    }
}

}  // namespace

// Plans on the first call and returns the same list afterwards. That first call composes every
// frame and changes the clock, the scene and the composed frame, so callers make it before their
// timed loop.
const std::vector<PlannedFrame>& PlanFrames() {
    static std::vector<PlannedFrame> frames;
    if (!frames.empty()) {
        return frames;
    }
    LoadGeneratedData();
    Bench.counter = 0;
    StartClock();
    for (int32_t i = 0; i < PlannedFrameCount; ++i) {
        PlannedFrame frame;
        frame.time = 900 + 16 * static_cast<uint32_t>(i);
        Bench.counter = frame.time;
        ComposeFrame();
        // Must come before the next ComposeFrame, because the runs are read from the depth buffer
        // that this frame left.
        frame.figure = FindFigureRuns();
        // Restarts the scene so that the six placements can be drawn again in order, this time to
        // compute their boxes. The argument s % 3 runs 0, 1, 2, 0, 1, 2.
        ReseedScene();
        for (int32_t s = 0; s < 6; ++s) {
            const SpritePlacement p = PlaceNextSprite(s % 3, ComputeFrameSeconds(FrameTime));
            frame.sprites[s] = ComputeSpriteBox(ImageSlotTable[p.slot], p.anchorX, p.anchorY,
                                                p.pivotX, p.pivotY, p.scale, p.angle);
        }
        frames.push_back(frame);
    }
    // The benchmarks cycle through the frames: the first follows the last.
    for (size_t i = 0; i < frames.size(); ++i) {
        // For i = 0 this is (0 + 256 - 1) % 256 = 255, the last frame. That is why the changes
        // need a second pass, after every figure is known.
        const PlannedFrame& before = frames[(i + frames.size() - 1) % frames.size()];
        frames[i].figureChanges = UniteRuns(frames[i].figure, before.figure);
    }
    return frames;
}

// Box edges are inclusive, hence the + 1 in the width and <= in the loop. Nothing is clipped here,
// so the box must already lie within the frame.
void MoveSpriteBoxFloor(const SpriteBox& box) {
    for (int32_t row = box.y0; row <= box.y1; ++row) {
        const int32_t first = row * ScreenWidth + box.x0;
        MoveBytes(ScratchFrame + first, CompositionFrame + first,
                  static_cast<size_t>(box.x1 - box.x0 + 1) * sizeof(PackedPixel));
    }
}

// Clears both figure buffers over the changed runs, copies the frame's words over the covered
// runs, then reads the slice tables. The clearing writes DepthCleared and 0, so after a call the
// figure's depth and shade are gone from those runs.
void MoveFigureFloor(const PlannedFrame& frame) {
    for (const RowRun& run : frame.figureChanges) {
        const int32_t first = run.row * ScreenWidth + run.left;
        const int32_t width = run.right - run.left + 1;
        FillRun(DepthBuffer + first, width, DepthCleared);
        FillRun(ShadeBuffer + first, width, uint8_t{0});
    }
    for (const RowRun& run : frame.figure) {
        const int32_t first = run.row * ScreenWidth + run.left;
        CopyRun(ScratchFrame + first, CompositionFrame + first, run.right - run.left + 1);
    }
    // The scratch frame is never read, so its writes have to be made observable here.
    benchmark::DoNotOptimize(ScratchFrame);
    Chunk seen = {};
    for (const auto* table : {SliceSide, SliceAcross, SliceShade}) {
        // The three tables share one count per slice, so each is read only as far as that slice's
        // points go.
        for (int32_t l = 0; l < DrawnSliceCount; ++l) {
            seen |= ReadRun(table[l], SliceCount[l]);
        }
    }
    // Consumes the folded value, without which the table reads could be removed.
    benchmark::DoNotOptimize(seen);
}

void MoveFadeFloor() {
    MoveBytes(ScratchFade, BackgroundFrame(1), sizeof ScratchFade);
}
