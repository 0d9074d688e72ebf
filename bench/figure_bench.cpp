#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "figure/figure_renderer.h"
#include "floor_ratio.h"
#include "generated_data.h"

namespace {

// Frames a walk's worth of clock apart, so that every pose and many turn
// positions are measured.
void RenderFigureFrame(benchmark::State& state) {
    LoadGeneratedData();
    int32_t frame = 0;
    for (auto _ : state) {
        RenderFigure(frame);
        benchmark::DoNotOptimize(CompositionFrame);
        benchmark::ClobberMemory();
        frame += 7;
    }
}
BENCHMARK(RenderFigureFrame)->Name("RenderFigure");

// What every call must do whatever the points: fill both buffers and pass
// over every shade, writing the figure's pixels. The shade buffer is filled
// with a real frame's shades rather than zeros, so that the pass has the
// figure to write.
void RenderFigureFloor(benchmark::State& state) {
    LoadGeneratedData();
    RenderFigure(300);
    const std::vector<uint8_t> shades(ShadeBuffer, ShadeBuffer + FrameWords);
    for (auto _ : state) {
        std::fill(DepthBuffer, DepthBuffer + FrameWords, DepthCleared);
        std::copy(shades.begin(), shades.end(), ShadeBuffer);
        benchmark::ClobberMemory();
        CompositeShades(WholeFrame);
        benchmark::DoNotOptimize(CompositionFrame);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(RenderFigureFloor)->Name("RenderFigure/floor");

}  // namespace
