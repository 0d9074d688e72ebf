// The renderer's step for one pose at one turn position, for the tests that
// hold each vector path to the portable one pose by pose and the drawing by
// keys to the drawing in order. The demo draws only through RenderFigure.
#pragma once

#include <cstdint>

// Draws the figure in one pose at one turn position, after clearing the
// buffers, and composites it: by keys, or in order where they can't hold
// the points.
void RenderFigurePose(int32_t row, int32_t turn);

// The same, always in order: every point's splat tested pixel by pixel.
void RenderFigurePoseInOrder(int32_t row, int32_t turn);
