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
PackedPixel ScratchFade[FrameWords * 3 / 2];
uint8_t ScratchShades[FrameWords];

constexpr int32_t PlannedFrameCount = 256;

}  // namespace

FigureBox FindFigureBox() {
    FigureBox box = {ScreenHeight, -1, ScreenWidth, -1};
    for (int32_t row = 0; row < ScreenHeight; ++row) {
        for (int32_t column = 0; column < ScreenWidth; ++column) {
            if (DepthBuffer[row * ScreenWidth + column] != DepthCleared) {
                box = {std::min(box.top, row), std::max(box.bottom, row),
                       std::min(box.left, column), std::max(box.right, column)};
            }
        }
    }
    return box;
}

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
        frame.figure = FindFigureBox();
        ReseedScene();
        for (int32_t s = 0; s < 6; ++s) {
            const SpritePlacement p = PlaceNextSprite(s % 3, ComputeFrameSeconds(FrameTime));
            frame.sprites[s] = ComputeSpriteBox(ImageSlotTable[p.slot], p.anchorX, p.anchorY,
                                                p.pivotX, p.pivotY, p.scale, p.angle);
        }
        frames.push_back(frame);
    }
    return frames;
}

void MoveSpriteBoxFloor(const SpriteBox& box) {
    for (int32_t row = box.y0; row <= box.y1; ++row) {
        const int32_t first = row * ScreenWidth + box.x0;
        MoveBytes(ScratchFrame + first, CompositionFrame + first,
                  static_cast<size_t>(box.x1 - box.x0 + 1) * sizeof(PackedPixel));
    }
}

void MoveFigureBoxFloor(const FigureBox& box) {
    const size_t width = static_cast<size_t>(std::max(box.right - box.left + 1, 0));
    for (int32_t row = box.top; row <= box.bottom; ++row) {
        const int32_t first = row * ScreenWidth + box.left;
        std::fill_n(DepthBuffer + first, width, DepthCleared);
        std::memset(ShadeBuffer + first, 0, width);
        MoveBytes(ScratchShades + first, ShadeBuffer + first, width);
        MoveBytes(ScratchFrame + first, CompositionFrame + first, width * sizeof(PackedPixel));
    }
    int32_t sum = 0;
    for (int32_t limb = 0; limb < 2; ++limb) {
        for (int32_t l = 0; l < DrawnSliceCount; ++l) {
            for (int32_t k = 0; k < SliceCount[l]; ++k) {
                sum += SliceSide[l][k] + SliceAcross[l][k] + SliceShade[l][k];
            }
        }
    }
    benchmark::DoNotOptimize(sum);
}

void MoveFadeFloor() {
    MoveBytes(ScratchFade, BackgroundFrame(1), sizeof ScratchFade);
}
