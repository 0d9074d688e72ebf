// The build's generated data set, loaded as the demo loads it, under a clock
// and time of day that the benchmarks set.
#pragma once

#include "platform/null/null_platform.h"

extern FixedClockSystem Bench;

// Loads the figure and the pictures once, and installs Bench at noon.
void LoadGeneratedData();
