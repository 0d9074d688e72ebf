// The background schedule and cross-fade: seven pictures, each leading for
// 1.8 s while the next one fades in over it.
#pragma once

#include <cstdint>

#include "base/vector_level.h"
#include "compositing/frame_store.h"

constexpr uint32_t BackgroundPeriod = 1800;
constexpr uint32_t BackgroundCount = 7;

struct BackgroundStep {
    int32_t currentFrame;  // frame store index 1..7
    int32_t nextFrame;     // frame store index 1..7
    uint32_t fadeAlpha;    // 0..254, weight of the next frame
};

BackgroundStep ScheduleBackground(uint32_t t);

// Rewrites every word of the composition frame with the background due at t.
void ComposeBackground(uint32_t t);

// Chooses the cross-fade's path for `level`.
void ChooseBackgroundPaths(VectorLevel level);
