// The least memory traffic of each stage of a demo frame, and the frames
// whose stages the whole-frame benchmarks measure.
#pragma once

#include <cstdint>
#include <vector>

#include "compositing/sprite_blitter.h"
#include "figure/figure_renderer.h"

// Columns left..right of one row of the frame.
struct RowRun {
    int32_t row;
    int32_t left;
    int32_t right;
};

// One frame of the demo's clock, with where its six sprites were drawn, the
// runs of pixels that its figure covers, and those that it or the frame
// before it covers: where the figure's buffers change.
struct PlannedFrame {
    uint32_t time;
    SpriteBox sprites[6];
    std::vector<RowRun> figure;
    std::vector<RowRun> figureChanges;
};

// Frames 16 ms apart from 0.9 s on, composed once on the generated data to
// find their boxes; the whole-frame benchmarks cycle through them.
const std::vector<PlannedFrame>& PlanFrames();

// The runs of the figure that the last RenderFigure drew: the pixels whose
// depth isn't the cleared value, row by row.
std::vector<RowRun> FindFigureRuns();

// Reads and writes every word of the box, as blending into it must.
void MoveSpriteBoxFloor(const SpriteBox& box);
// The least traffic of a figure: its points' table values read once (both
// limbs are the same points); both buffers written where the figure or the
// one before it covers them (elsewhere they keep their cleared values); and
// the frame's words read and written where the figure covers it.
void MoveFigureFloor(const PlannedFrame& frame);
// The cross-fade's traffic: two frames read, one written.
void MoveFadeFloor();
