// Reports each measured operation against the memory floor of the same work:
// a benchmark named "X/floor" is the floor of the benchmark named "X".
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>

// Copies `bytes` bytes between two buffers as fast as memcpy can.
void CopyFloorBytes(benchmark::State& state, size_t bytes);

int RunBenchmarksWithRatios(int argc, char** argv);
