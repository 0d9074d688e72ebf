// Draws one sprite image turned, scaled, bilinearly filtered and blended
// through its alpha into the composition frame.
#pragma once

#include <cstdint>

#include "assets/image_slots.h"
#include "base/vector_level.h"

// Source displacement in 16.16 for one screen pixel to the right: cu along the
// image's columns, su along its rows.
struct SpriteSteps {
    int32_t cu;
    int32_t su;
};

// From the single-precision scale and angle, in double precision, truncated.
// The scale must be above 1/32768, or the steps leave the 16.16 range.
SpriteSteps ComputeSpriteSteps(float scale, float angle);

// Filters the image at the 16.16 source position (u, v) and blends the result
// over *screen. A position whose four taps are not all inside the image leaves
// *screen untouched; returns whether it was drawn.
bool BlendSpritePixel(const ImageSlot& image, int32_t u, int32_t v, PackedPixel* screen);

// Screen columns x0..x1 and rows y0..y1, inclusive, clamped to the screen;
// empty when x0 > x1 or y0 > y1.
struct SpriteBox {
    int32_t x0, x1, y0, y1;
};

// The box that DrawSprite walks for these arguments: around the turned and
// scaled corner pixels; empty where it draws nothing.
SpriteBox ComputeSpriteBox(const ImageSlot& image, int32_t anchorX, int32_t anchorY, int32_t pivotX,
                           int32_t pivotY, float scale, float angle);

// The image point (pivotX, pivotY) of slot `slot` lands on the screen pixel
// (anchorX, anchorY); the image is drawn at `scale` times its size, turned by
// `angle` radians counterclockwise as seen on the screen.
void DrawSprite(int32_t slot, int32_t anchorX, int32_t anchorY, int32_t pivotX, int32_t pivotY,
                float scale, float angle);

// Chooses the path of DrawSprite's walk over its box for `level`.
void ChooseSpritePaths(VectorLevel level);
