// The renderer's step for one pose at one turn position, for the tests that
// hold each vector path to the portable one pose by pose. The demo draws only
// through RenderFigure.
#pragma once

#include <cstdint>

// Draws the figure in one pose at one turn position, after clearing the
// buffers, and composites it.
void RenderFigurePose(int32_t row, int32_t turn);
