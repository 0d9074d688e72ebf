// Benchmarks of the background cross-fade at each vector level.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstring>

#include "compositing/background.h"
#include "floor_ratio.h"

namespace {

void FillBackgrounds() {
    for (int32_t k = 1; k <= 7; ++k) {
        for (int32_t i = 0; i < FrameWords; ++i) {
            BackgroundFrame(k)[i] = (static_cast<uint32_t>(i) * 2654435761u * k) & 0x00FFFFFF;
        }
    }
}

void ComposeBackgroundFrame(benchmark::State& state, VectorLevel level) {
    const BenchVectorLevel atLevel(level);
    FillBackgrounds();
    uint32_t t = 900;
    for (auto _ : state) {
        ComposeBackground(t);
        benchmark::DoNotOptimize(CompositionFrame);
        benchmark::ClobberMemory();
        t += 16;
    }
}
BENCHMARK_CAPTURE(ComposeBackgroundFrame, chosen, ChosenLevel)->Name("ComposeBackground");
BENCHMARK_CAPTURE(ComposeBackgroundFrame, avx2, VectorLevel::Avx2)->Name("ComposeBackground/avx2");
BENCHMARK_CAPTURE(ComposeBackgroundFrame, sse2, VectorLevel::Sse2)->Name("ComposeBackground/sse2");

// The fade reads two frames and writes one: the same traffic as a memcpy of
// one and a half frames.
void ComposeBackgroundFloor(benchmark::State& state) {
    CopyFloorBytes(state, FrameWords * sizeof(PackedPixel) * 3 / 2);
}
BENCHMARK(ComposeBackgroundFloor)->Name("ComposeBackground/floor");

// What a person would write with pixman: copy the current background, then
// composite the next one over it through a constant mask of the fade's
// weight.
void ComposeBackgroundPeer(benchmark::State& state) {
    FillBackgrounds();
    const auto frameImage = [](PackedPixel* frame) {
        return pixman_image_create_bits(PIXMAN_x8r8g8b8, ScreenWidth, ScreenHeight, frame,
                                        ScreenWidth * sizeof(PackedPixel));
    };
    pixman_image_t* composition = frameImage(CompositionFrame);
    pixman_image_t* incoming = frameImage(BackgroundFrame(2));
    uint32_t t = 900;
    for (auto _ : state) {
        const BackgroundStep step = ScheduleBackground(t);
        const pixman_color_t weight = {0, 0, 0, static_cast<uint16_t>(step.fadeAlpha * 257)};
        pixman_image_t* mask = pixman_image_create_solid_fill(&weight);
        std::memcpy(CompositionFrame, BackgroundFrame(1), FrameWords * sizeof(PackedPixel));
        pixman_image_composite32(PIXMAN_OP_OVER, incoming, mask, composition, 0, 0, 0, 0, 0, 0,
                                 ScreenWidth, ScreenHeight);
        pixman_image_unref(mask);
        benchmark::DoNotOptimize(CompositionFrame);
        benchmark::ClobberMemory();
        t += 16;
    }
    pixman_image_unref(incoming);
    pixman_image_unref(composition);
}
BENCHMARK(ComposeBackgroundPeer)->Name("ComposeBackground/peer");

}  // namespace
