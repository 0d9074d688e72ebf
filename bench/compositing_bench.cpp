#include <benchmark/benchmark.h>

#include "compositing/background.h"
#include "floor_ratio.h"

namespace {

void FillBackgrounds() {
    CompositionFrame = FrameStore;
    for (int32_t k = 1; k <= 7; ++k) {
        for (int32_t i = 0; i < FrameWords; ++i) {
            BackgroundFrame(k)[i] = (static_cast<uint32_t>(i) * 2654435761u * k) & 0x00FFFFFF;
        }
    }
}

void ComposeBackgroundFrame(benchmark::State& state) {
    FillBackgrounds();
    uint32_t t = 900;
    for (auto _ : state) {
        ComposeBackground(t);
        benchmark::DoNotOptimize(CompositionFrame);
        benchmark::ClobberMemory();
        t += 16;
    }
}
BENCHMARK(ComposeBackgroundFrame)->Name("ComposeBackground");

// The fade reads two frames and writes one: the same traffic as a memcpy of
// one and a half frames.
void ComposeBackgroundFloor(benchmark::State& state) {
    CopyFloorBytes(state, FrameWords * sizeof(PackedPixel) * 3 / 2);
}
BENCHMARK(ComposeBackgroundFloor)->Name("ComposeBackground/floor");

}  // namespace
