#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "compositing/background.h"
#include "driver/compose_frame.h"
#include "driver/demo_clock.h"
#include "figure/figure_data.h"
#include "figure/figure_renderer.h"
#include "floor_ratio.h"
#include "platform/platform.h"

namespace {

// The generated figure, loaded as the demo loads it.
class BenchSystem final : public SystemPlatform {
public:
    uint32_t counter = 0;
    uint16_t ReadEscState() override { return 0; }
    LocalTime ReadLocalTime() override { return {12, 0, 0, 0}; }
    uint32_t ReadMillisecondCounter() override { return counter; }
    void Sleep(uint32_t) override {}
    [[noreturn]] void ExitProcess(int status) override { std::exit(status); }
};

BenchSystem System;

void LoadGeneratedFigure() {
    UseSystemPlatform(&System);
    CompositionFrame = FrameStore;
    const std::filesystem::path home = std::filesystem::current_path();
    std::filesystem::current_path(PLIV_DATA_DIR);
    LoadFigureData();
    std::filesystem::current_path(home);
}

// Frames a walk's worth of clock apart, so that every pose and many turn
// positions are measured.
void RenderFigureFrame(benchmark::State& state) {
    LoadGeneratedFigure();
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
    LoadGeneratedFigure();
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

// The whole frame as the demo composes it, through the one frame routine.
void ComposeWholeFrame(benchmark::State& state) {
    LoadGeneratedFigure();
    for (int32_t k = 1; k <= 7; ++k) {
        for (int32_t i = 0; i < FrameWords; ++i) {
            BackgroundFrame(k)[i] = (static_cast<uint32_t>(i) * 2654435761u * k) & 0x00FFFFFF;
        }
    }
    System.counter = 0;
    StartClock();
    for (auto _ : state) {
        ComposeFrame();
        benchmark::DoNotOptimize(CompositionFrame);
        benchmark::ClobberMemory();
        System.counter += 17;
    }
}
BENCHMARK(ComposeWholeFrame)->Name("ComposeFrame");

}  // namespace
