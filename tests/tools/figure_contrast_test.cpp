// The figure reads against whatever background lies behind it, in every frame
// of the soundtrack's loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "assets/image_slots.h"
#include "compositing/background.h"
#include "compositing/background_internal.h"
#include "compositing/frame_store.h"
#include "driver/demo_main.h"
#include "figure/figure_renderer.h"
#include "support/fake_platform.h"

namespace {

// The soundtrack's loop; the figure's frame counter steps every 12 ms.
constexpr uint32_t LoopMs = 50400;
constexpr uint32_t FigureStepMs = 12;

// Rec. 601 luma of a packed pixel, 0..255.
double Luma(PackedPixel pixel) {
    return 0.299 * ((pixel >> 16) & 0xFF) + 0.587 * ((pixel >> 8) & 0xFF) + 0.114 * (pixel & 0xFF);
}

// The mean absolute luma difference between the figure's pixels and the
// background under them, for every figure frame of the loop.
std::vector<double> MeasureContrastOverLoop() {
    FakePlatform platform;
    LoadDemoDataFrom(PLIV_DATA_DIR);
    std::vector<double> contrast;
    for (uint32_t t = 0; t < LoopMs; t += FigureStepMs) {
        RenderFigure(static_cast<int32_t>(t / FigureStepMs));
        // The cross-faded background, composed only where the figure lies.
        const BackgroundStep step = ScheduleBackground(t);
        const PackedPixel* current = BackgroundFrame(step.currentFrame);
        PackedPixel* composed = CompositionFrame;
        double sum = 0.0;
        int64_t pixels = 0;
        for (int32_t i = 0; i < FrameWords; ++i) {
            if (ShadeBuffer[i] != 0) {
                composed[i] = current[i];
                ++pixels;
            }
        }
        CrossFadeFrame(BackgroundFrame(step.nextFrame), composed, step.fadeAlpha);
        for (int32_t i = 0; i < FrameWords; ++i) {
            if (ShadeBuffer[i] != 0) {
                sum += std::fabs(ShadeBuffer[i] - Luma(composed[i]));
            }
        }
        contrast.push_back(pixels > 0 ? sum / pixels : 0.0);
    }
    FreeImageSlots();
    return contrast;
}

TEST(FigureContrast, TheFigureStandsOutFromTheBackgroundInEveryFrameOfTheLoop) {
    std::vector<double> contrast = MeasureContrastOverLoop();
    ASSERT_EQ(contrast.size(), LoopMs / FigureStepMs);
    std::sort(contrast.begin(), contrast.end());
    const double median = contrast[contrast.size() / 2];
    const double below40 =
        100.0 *
        static_cast<double>(std::lower_bound(contrast.begin(), contrast.end(), 40.0) -
                            contrast.begin()) /
        static_cast<double>(contrast.size());
    std::printf("figure contrast: minimum %.1f, median %.1f, %.1f %% of frames below 40\n",
                contrast.front(), median, below40);
    EXPECT_GE(contrast.front(), 45.0);
    EXPECT_GE(median, 90.0);
}

}  // namespace
