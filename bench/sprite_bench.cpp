#include <benchmark/benchmark.h>

#include "assets/image_slots.h"
#include "compositing/frame_store.h"
#include "compositing/sprite_blitter.h"
#include "driver/compose_frame.h"
#include "driver/demo_clock.h"
#include "floor_ratio.h"
#include "generated_data.h"

namespace {

// Screen pixels whose source position passes the test: as many as an opaque
// image of the same size changes.
int64_t CountCoveredPixels(float scale, float angle) {
    static PackedPixel white[128 * 128];
    for (PackedPixel& p : white) {
        p = 0xFFFFFFFFu;
    }
    const ImageSlot saved = ImageSlotTable[20];
    ImageSlotTable[20] = {128, 128, white};
    ClearFrame(CompositionFrame);
    DrawSprite(20, 320, 240, 64, 64, scale, angle);
    ImageSlotTable[20] = saved;
    int64_t covered = 0;
    for (int32_t i = 0; i < FrameWords; ++i) {
        covered += CompositionFrame[i] != 0 ? 1 : 0;
    }
    return covered;
}

// One 128 × 128 sprite of the generated set at the demo's scales and angles.
void DrawSpriteCall(benchmark::State& state) {
    LoadGeneratedData();
    const float scale = static_cast<float>(state.range(0)) / 100.0f;
    const float angle = static_cast<float>(state.range(1)) / 100.0f;
    const int64_t covered = CountCoveredPixels(scale, angle);
    CopyFrame(BackgroundFrame(1), CompositionFrame);
    for (auto _ : state) {
        DrawSprite(3, 320, 240, 64, 64, scale, angle);
        benchmark::ClobberMemory();
    }
    state.counters["pixels"] = static_cast<double>(covered);
    state.counters["per pixel"] = benchmark::Counter(
        static_cast<double>(covered),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(DrawSpriteCall)
    ->Name("DrawSprite")
    ->ArgNames({"scale%", "angle%"})
    ->ArgsProduct({{75, 80, 85}, {0, 25}})
    ->Args({80, -15});

// The demo's whole frame on its generated data: background fade, six sprites
// and the figure.
void ComposeDemoFrame(benchmark::State& state) {
    LoadGeneratedData();
    Bench.counter = 0;
    StartClock();
    uint32_t t = 900;
    for (auto _ : state) {
        Bench.counter = t;
        ComposeFrame();
        benchmark::DoNotOptimize(CompositionFrame);
        benchmark::ClobberMemory();
        t += 16;
    }
}
BENCHMARK(ComposeDemoFrame)->Name("DemoFrame");

// The background fade's traffic (two frames read, one written); the sprites'
// boxes add a few hundred kilobytes, and the figure's buffers have their own
// floor (RenderFigure/floor), so the true floor is somewhat higher.
void ComposeDemoFrameFloor(benchmark::State& state) {
    CopyFloorBytes(state, FrameWords * sizeof(PackedPixel) * 3 / 2);
}
BENCHMARK(ComposeDemoFrameFloor)->Name("DemoFrame/floor");

}  // namespace
