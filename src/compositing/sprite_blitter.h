// Draws one sprite image turned, scaled, bilinearly filtered and blended
// through its alpha into the composition frame.
#pragma once

#include <cstdint>

// The image point (pivotX, pivotY) of slot `slot` lands on the screen pixel
// (anchorX, anchorY); the image is drawn at `scale` times its size, turned by
// `angle` radians counterclockwise as seen on the screen.
void DrawSprite(int32_t slot, int32_t anchorX, int32_t anchorY, int32_t pivotX, int32_t pivotY,
                float scale, float angle);
