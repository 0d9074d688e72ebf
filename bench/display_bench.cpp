/*
 * Times the display row converters over a whole generated frame and sets each beside three
 * companions: the same converter at SSE2, a plain copy of equal traffic, and SDL's own conversion.
 * One table drives it all: a row supplies the converter, the bytes per pixel that size the output,
 * and the matching SDL format. Registration runs during static initialisation, before main, and
 * the name suffixes are what the ratio report uses to pair a stage with its companions.
 */
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "compositing/frame_store.h"
#include "display/pixel_converters.h"
#include "floor_ratio.h"

namespace {

struct Format {
    const char* name;
    PixelConverter converter;
    int32_t bytes;
    // The same display format as SDL names it; the frame's words are
    // SDL_PIXELFORMAT_RGB888.
    uint32_t sdlFormat;
};

// SDL names its 24-bit formats by byte order in memory and the others by bit order within the
// word, so the 24-bit rows pair Rgb with BGR24 and Bgr with RGB24.
const Format Formats[] = {
    {"ConvertRow32Rgb", ConvertRow32Rgb, 4, SDL_PIXELFORMAT_RGB888},
    {"ConvertRow32Bgr", ConvertRow32Bgr, 4, SDL_PIXELFORMAT_BGR888},
    {"ConvertRow24Rgb", ConvertRow24Rgb, 3, SDL_PIXELFORMAT_BGR24},
    {"ConvertRow24Bgr", ConvertRow24Bgr, 3, SDL_PIXELFORMAT_RGB24},
    {"ConvertRow565Rgb", ConvertRow565Rgb, 2, SDL_PIXELFORMAT_RGB565},
    {"ConvertRow565Bgr", ConvertRow565Bgr, 2, SDL_PIXELFORMAT_BGR565},
    {"ConvertRow555Rgb", ConvertRow555Rgb, 2, SDL_PIXELFORMAT_RGB555},
    {"ConvertRow555Bgr", ConvertRow555Bgr, 2, SDL_PIXELFORMAT_BGR555},
};

std::vector<uint32_t> MakeFrame() {
    std::vector<uint32_t> frame(FrameWords);
    for (size_t i = 0; i < frame.size(); ++i) {
        // The product wraps modulo 2^32 and the mask clears the byte that carries no colour: i = 1
        // gives 0x9E3779B1, stored as 0x003779B1.
        frame[i] = (static_cast<uint32_t>(i) * 2654435761u) & 0x00FFFFFFu;
    }
    return frame;
}

// Converts a whole frame row by row, as presentation does, into a buffer of
// the display format.
void ConvertFrame(benchmark::State& state, const Format& format, VectorLevel level) {
    // Holds the level until the function returns, so it must stay a named local that outlives the
    // loop.
    const BenchVectorLevel atLevel(level);
    const std::vector<uint32_t> frame = MakeFrame();
    const int32_t pitch = ScreenWidth * format.bytes;
    std::vector<uint8_t> surface(static_cast<size_t>(pitch) * ScreenHeight);
    for (auto _ : state) {
        for (int32_t y = 0; y < ScreenHeight; ++y) {
            format.converter(frame.data() + static_cast<size_t>(y) * ScreenWidth,
                             surface.data() + static_cast<size_t>(y) * pitch, ScreenWidth);
        }
        // Makes the written pixels count as observed, or the compiler could drop the conversion.
        benchmark::DoNotOptimize(surface.data());
        benchmark::ClobberMemory();
    }
}

// The same frame through SDL's converter; its rounding may differ, only its
// time is compared.
void ConvertFramePeer(benchmark::State& state, const Format& format) {
    const std::vector<uint32_t> frame = MakeFrame();
    const int32_t pitch = ScreenWidth * format.bytes;
    std::vector<uint8_t> surface(static_cast<size_t>(pitch) * ScreenHeight);
    for (auto _ : state) {
        if (SDL_ConvertPixels(ScreenWidth, ScreenHeight, SDL_PIXELFORMAT_RGB888, frame.data(),
                              ScreenWidth * 4, format.sdlFormat, surface.data(), pitch) != 0) {
            // SkipWithError only marks the run as failed; the break is what leaves the loop.
            state.SkipWithError(SDL_GetError());
            break;
        }
        benchmark::DoNotOptimize(surface.data());
        benchmark::ClobberMemory();
    }
}

// A conversion reads the frame and writes the display's bytes.
void ConvertFloor(benchmark::State& state, const Format& format) {
    // Copying n bytes reads n and writes n, so the size is half the total traffic. A 2-byte format
    // reads 4 and writes 2 bytes a pixel: 3 copied. Multiplying before halving keeps the 3-byte
    // format's 3.5 exact over the frame.
    CopyFloorBytes(state, static_cast<size_t>(FrameWords) * (4 + format.bytes) / 2);
}

bool RegisterConverterBenchmarks() {
    for (const Format& format : Formats) {
        const std::string name = format.name;
        benchmark::RegisterBenchmark(name.c_str(), ConvertFrame, format, ChosenLevel);
        benchmark::RegisterBenchmark((name + "/sse2").c_str(), ConvertFrame, format,
                                     VectorLevel::Sse2);
        benchmark::RegisterBenchmark((name + "/floor").c_str(), ConvertFloor, format);
        benchmark::RegisterBenchmark((name + "/peer").c_str(), ConvertFramePeer, format);
    }
    return true;
}

// The initialiser exists for its side effect. Formats is defined above it in the same file, so the
// table is ready when registration reads it.
const bool ConvertersRegistered = RegisterConverterBenchmarks();

}  // namespace
