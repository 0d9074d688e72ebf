// The demo clock and the soundtrack. The clock counts milliseconds from a
// base that is aligned once, at start-up, to the soundtrack's playing position.
#pragma once

#include <cstdint>

#include "platform/platform.h"

extern uint32_t ClockBase;
extern SoundStream SoundtrackStream;

// How long the alignment waits for the soundtrack position to move before
// the demo gives up and runs silently on the timer.
constexpr uint32_t AlignmentTimeoutMs = 500;

void StartClock();
uint32_t ReadDemoClock();
void StartSoundtrack(int32_t offsetMs);
void StopSoundtrack();
