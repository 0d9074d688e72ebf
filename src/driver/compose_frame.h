// Composes one video frame into the composition frame. The demo's loop and
// the capture tool both draw through this, so the order lives only here.
#pragma once

#include <cstdint>

// The clock reading of the frame being composed, unsigned.
extern uint32_t FrameTime;

// The seconds of a clock reading, which pulse the sprites.
float ComputeFrameSeconds(uint32_t frameTime);

// Reseeds the scene from the time of day, reads the demo clock once and
// draws the background, the sprites and the figure.
void ComposeFrame();
