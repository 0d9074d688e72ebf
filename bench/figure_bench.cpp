// Benchmarks of the figure: the renderer at each vector level beside its floor.
#include <benchmark/benchmark.h>

#include "driver/compose_frame.h"
#include "figure/figure_renderer.h"
#include "floor_ratio.h"
#include "generated_data.h"
#include "stage_floors.h"

namespace {

// The figures of the planned frames, over the last composed frame.
void RenderFigureFrame(benchmark::State& state, VectorLevel level) {
    const std::vector<PlannedFrame>& frames = PlanFrames();
    const BenchVectorLevel atLevel(level);
    size_t i = 0;
    for (auto _ : state) {
        RenderFigure(static_cast<int32_t>(frames[i].time) / 12);
        benchmark::DoNotOptimize(CompositionFrame);
        benchmark::ClobberMemory();
        i = (i + 1) % frames.size();
    }
}
BENCHMARK_CAPTURE(RenderFigureFrame, chosen, ChosenLevel)->Name("RenderFigure");
BENCHMARK_CAPTURE(RenderFigureFrame, sse2, VectorLevel::Sse2)->Name("RenderFigure/sse2");
BENCHMARK_CAPTURE(RenderFigureFrame, portable, VectorLevel::Portable)
    ->Name("RenderFigure/portable");

// What every call must move whatever the way it draws: see MoveFigureFloor.
void RenderFigureFloor(benchmark::State& state) {
    const std::vector<PlannedFrame>& frames = PlanFrames();
    size_t i = 0;
    for (auto _ : state) {
        MoveFigureFloor(frames[i]);
        benchmark::ClobberMemory();
        i = (i + 1) % frames.size();
    }
}
BENCHMARK(RenderFigureFloor)->Name("RenderFigure/floor");

}  // namespace
