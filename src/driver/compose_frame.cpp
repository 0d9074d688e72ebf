// The one frame routine: clock, background, sprites, figure, sprites.
#include "driver/compose_frame.h"

#include "compositing/background.h"
#include "compositing/sprite_scatter.h"
#include "driver/demo_clock.h"
#include "figure/figure_renderer.h"

uint32_t FrameTime = 0;

// The signed count times the single-precision 0.001, multiplied in double
// precision and rounded once, to single precision.
float ComputeFrameSeconds(uint32_t frameTime) {
    return static_cast<float>(static_cast<double>(static_cast<int32_t>(frameTime)) *
                              static_cast<double>(0.001f));
}

void ComposeFrame() {
    ReseedScene();
    FrameTime = ReadDemoClock();
    const float seconds = ComputeFrameSeconds(FrameTime);
    ComposeBackground(FrameTime);
    ScatterSprites(seconds);
    RenderFigure(static_cast<int32_t>(FrameTime) / MillisecondsPerFigureFrame);
    ScatterSprites(seconds);
}
