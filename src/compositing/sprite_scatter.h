// The sprite layout: a linear congruential generator seeded from the time of
// day picks the slot, place, angle and pulse phase of six sprites a frame.
#pragma once

#include <cstdint>

// The generator state; set afresh each frame by ReseedScene.
extern int32_t SceneSeed;

// Sets SceneSeed from the local time of day: a new layout every 1/1700 hour.
void ReseedScene();
// Advances SceneSeed one step and returns a 15-bit value.
int32_t NextSceneRandom();
// One sprite's draw parameters with the three values drawn for them.
struct SpritePlacement {
    int32_t a, b, p;  // pulse phase, angle source, place source
    int32_t slot, anchorX, anchorY, pivotX, pivotY;
    float scale, angle;
};

// Draws five values and makes the placement of one sprite; the pivot is the
// centre of slot `record`, whichever slot is drawn.
SpritePlacement PlaceNextSprite(int32_t record, float seconds);
// Draws three sprites from the generator; `seconds` is the frame's
// FrameSeconds, which sets each sprite's pulsing scale.
void ScatterSprites(float seconds);
