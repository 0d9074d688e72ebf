// The least memory traffic of each stage of a demo frame, and the frames
// whose stages the whole-frame benchmarks measure.
#pragma once

#include <cstdint>
#include <vector>

#include "compositing/sprite_blitter.h"
#include "figure/figure_renderer.h"

// One frame of the demo's clock, with where its six sprites and its figure
// were drawn.
struct PlannedFrame {
    uint32_t time;
    SpriteBox sprites[6];
    FigureBox figure;
};

// Frames 16 ms apart from 0.9 s on, composed once on the generated data to
// find their boxes; the whole-frame benchmarks cycle through them.
const std::vector<PlannedFrame>& PlanFrames();

// The box of the figure that the last RenderFigure drew: every pixel whose
// depth isn't the cleared value.
FigureBox FindFigureBox();

// Reads and writes every word of the box, as blending into it must.
void MoveSpriteBoxFloor(const SpriteBox& box);
// Clears both buffers over the box, reads its shades and reads and writes
// its frame words, and reads the point tables of both limbs once each.
void MoveFigureBoxFloor(const FigureBox& box);
// The cross-fade's traffic: two frames read, one written.
void MoveFadeFloor();
