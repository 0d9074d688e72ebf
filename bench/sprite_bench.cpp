// Benchmarks of the sprite blitter beside pixman and the memory floor of its boxes.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "assets/image_slots.h"
#include "compositing/frame_store.h"
#include "compositing/sprite_blitter.h"
#include "driver/compose_frame.h"
#include "driver/demo_clock.h"
#include "floor_ratio.h"
#include "generated_data.h"
#include "stage_floors.h"

namespace {

// One generated sprite in the middle of the screen at a scale and angle.
struct SpriteCase {
    float scale;
    float angle;
};
constexpr int32_t SpriteSlot = 3;
constexpr int32_t AnchorX = 320;
constexpr int32_t AnchorY = 240;

SpriteBox BoxOf(const SpriteCase& c) {
    const ImageSlot& image = ImageSlotTable[SpriteSlot];
    return ComputeSpriteBox(image, AnchorX, AnchorY, image.width / 2, image.height / 2, c.scale,
                            c.angle);
}

void CountBoxPixels(benchmark::State& state, const SpriteBox& box) {
    const double pixels = static_cast<double>(box.x1 - box.x0 + 1) * (box.y1 - box.y0 + 1);
    state.counters["box px"] = pixels;
    state.counters["per box px"] = benchmark::Counter(
        pixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void DrawSpriteCall(benchmark::State& state, SpriteCase c, VectorLevel level) {
    LoadGeneratedData();
    const BenchVectorLevel atLevel(level);
    const ImageSlot& image = ImageSlotTable[SpriteSlot];
    std::copy_n(BackgroundFrame(1), FrameWords, CompositionFrame);
    for (auto _ : state) {
        DrawSprite(SpriteSlot, AnchorX, AnchorY, image.width / 2, image.height / 2, c.scale,
                   c.angle);
        benchmark::ClobberMemory();
    }
    CountBoxPixels(state, BoxOf(c));
}

void DrawSpriteFloor(benchmark::State& state, SpriteCase c) {
    LoadGeneratedData();
    const SpriteBox box = BoxOf(c);
    for (auto _ : state) {
        MoveSpriteBoxFloor(box);
        benchmark::ClobberMemory();
    }
    CountBoxPixels(state, box);
}

// pixman's bilinear, affine OVER of the same image onto the same box; the
// transform takes each screen pixel to the source position DrawSprite
// steps to. pixman filters premultiplied colour and rounds its own way:
// only the time compares.
void DrawSpritePeer(benchmark::State& state, SpriteCase c) {
    LoadGeneratedData();
    const ImageSlot& image = ImageSlotTable[SpriteSlot];
    const SpriteSteps steps = ComputeSpriteSteps(c.scale, c.angle);
    const SpriteBox box = BoxOf(c);
    pixman_image_t* source = pixman_image_create_bits(PIXMAN_a8r8g8b8, image.width, image.height,
                                                      image.pixels, image.width * 4);
    pixman_image_t* screen = pixman_image_create_bits(PIXMAN_x8r8g8b8, ScreenWidth, ScreenHeight,
                                                      CompositionFrame, ScreenWidth * 4);
    const int64_t pivotU = int64_t{image.width / 2} * 65536;
    const int64_t pivotV = int64_t{image.height / 2} * 65536;
    pixman_transform_t transform = {
        {{steps.cu, -steps.su,
          static_cast<pixman_fixed_t>(pivotU - AnchorX * int64_t{steps.cu} +
                                      AnchorY * int64_t{steps.su})},
         {steps.su, steps.cu,
          static_cast<pixman_fixed_t>(pivotV - AnchorY * int64_t{steps.cu} -
                                      AnchorX * int64_t{steps.su})},
         {0, 0, pixman_fixed_1}}};
    pixman_image_set_transform(source, &transform);
    pixman_image_set_filter(source, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    std::copy_n(BackgroundFrame(1), FrameWords, CompositionFrame);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_OVER, source, nullptr, screen, box.x0, box.y0, 0, 0,
                                 box.x0, box.y0, box.x1 - box.x0 + 1, box.y1 - box.y0 + 1);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(screen);
    pixman_image_unref(source);
    CountBoxPixels(state, box);
}

// The demo's own range (0.75 to 0.85, within a quarter radian) and the
// extremes that the walk is tested at.
constexpr SpriteCase SpriteCases[] = {{0.8f, 0.0f}, {0.8f, 0.3f}, {0.75f, -0.25f}, {0.85f, 0.25f},
                                      {0.3f, 0.0f}, {0.3f, 1.0f}, {2.5f, 0.0f},    {2.5f, 0.7f}};

bool RegisterSpriteBenchmarks() {
    for (const SpriteCase& c : SpriteCases) {
        char name[64];
        std::snprintf(name, sizeof name, "DrawSprite scale %.2f angle %.2f", c.scale, c.angle);
        const std::string base = name;
        benchmark::RegisterBenchmark(base.c_str(), DrawSpriteCall, c, ChosenLevel);
        benchmark::RegisterBenchmark((base + "/sse2").c_str(), DrawSpriteCall, c,
                                     VectorLevel::Sse2);
        benchmark::RegisterBenchmark((base + "/floor").c_str(), DrawSpriteFloor, c);
        benchmark::RegisterBenchmark((base + "/peer").c_str(), DrawSpritePeer, c);
    }
    return true;
}

const bool SpritesRegistered = RegisterSpriteBenchmarks();

// The demo's whole frame on its generated data: background fade, six sprites
// and the figure, through the planned frames.
void ComposeDemoFrame(benchmark::State& state, VectorLevel level) {
    const std::vector<PlannedFrame>& frames = PlanFrames();
    const BenchVectorLevel atLevel(level);
    size_t i = 0;
    for (auto _ : state) {
        Bench.counter = frames[i].time;
        ComposeFrame();
        benchmark::DoNotOptimize(CompositionFrame);
        benchmark::ClobberMemory();
        i = (i + 1) % frames.size();
    }
}
BENCHMARK_CAPTURE(ComposeDemoFrame, chosen, ChosenLevel)->Name("DemoFrame");
BENCHMARK_CAPTURE(ComposeDemoFrame, sse2, VectorLevel::Sse2)->Name("DemoFrame/sse2");
BENCHMARK_CAPTURE(ComposeDemoFrame, portable, VectorLevel::Portable)->Name("DemoFrame/portable");

// The sum of the stages' floors for the same frames: the fade, the six
// sprites' boxes and the figure's.
void ComposeDemoFrameFloor(benchmark::State& state) {
    const std::vector<PlannedFrame>& frames = PlanFrames();
    size_t i = 0;
    for (auto _ : state) {
        const PlannedFrame& frame = frames[i];
        MoveFadeFloor();
        for (const SpriteBox& box : frame.sprites) {
            MoveSpriteBoxFloor(box);
        }
        MoveFigureFloor(frame);
        benchmark::ClobberMemory();
        i = (i + 1) % frames.size();
    }
}
BENCHMARK(ComposeDemoFrameFloor)->Name("DemoFrame/floor");

}  // namespace
