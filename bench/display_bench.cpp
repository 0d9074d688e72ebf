#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "compositing/frame_store.h"
#include "display/pixel_converters.h"
#include "floor_ratio.h"

namespace {

// Converts a whole frame row by row, as presentation does, into a buffer of
// the display format.
void ConvertFrame(benchmark::State& state, PixelConverter converter, int32_t bytes) {
    std::vector<uint32_t> frame(FrameWords);
    for (size_t i = 0; i < frame.size(); ++i) {
        frame[i] = (static_cast<uint32_t>(i) * 2654435761u) & 0x00FFFFFFu;
    }
    const int32_t pitch = ScreenWidth * bytes;
    std::vector<uint8_t> surface(static_cast<size_t>(pitch) * ScreenHeight);
    for (auto _ : state) {
        for (int32_t y = 0; y < ScreenHeight; ++y) {
            converter(frame.data() + static_cast<size_t>(y) * ScreenWidth,
                      surface.data() + static_cast<size_t>(y) * pitch, ScreenWidth);
        }
        benchmark::DoNotOptimize(surface.data());
        benchmark::ClobberMemory();
    }
}

// A conversion reads the frame and writes the display's bytes.
void ConvertFloor(benchmark::State& state, int32_t bytes) {
    CopyFloorBytes(state, static_cast<size_t>(FrameWords) * (4 + bytes) / 2);
}

BENCHMARK_CAPTURE(ConvertFrame, 32Rgb, ConvertRow32Rgb, 4)->Name("ConvertRow32Rgb");
BENCHMARK_CAPTURE(ConvertFrame, 32Bgr, ConvertRow32Bgr, 4)->Name("ConvertRow32Bgr");
BENCHMARK_CAPTURE(ConvertFloor, 32, 4)->Name("ConvertRow32Rgb/floor");
BENCHMARK_CAPTURE(ConvertFloor, 32, 4)->Name("ConvertRow32Bgr/floor");
BENCHMARK_CAPTURE(ConvertFrame, 24Rgb, ConvertRow24Rgb, 3)->Name("ConvertRow24Rgb");
BENCHMARK_CAPTURE(ConvertFloor, 24, 3)->Name("ConvertRow24Rgb/floor");
BENCHMARK_CAPTURE(ConvertFrame, 565Rgb, ConvertRow565Rgb, 2)->Name("ConvertRow565Rgb");
BENCHMARK_CAPTURE(ConvertFrame, 555Rgb, ConvertRow555Rgb, 2)->Name("ConvertRow555Rgb");
BENCHMARK_CAPTURE(ConvertFloor, 16, 2)->Name("ConvertRow565Rgb/floor");
BENCHMARK_CAPTURE(ConvertFloor, 16, 2)->Name("ConvertRow555Rgb/floor");

}  // namespace
