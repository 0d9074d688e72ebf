// Reports each measured stage beside its memory floor, its peer and the
// paths it replaced, as ratios of the median CPU time of repeated runs:
// a benchmark named "X/floor" is the floor of "X", "X/peer" the library a
// person would use instead, and "X/<level>" the same stage at a narrower
// vector level ("X/sse2" is what the demo ran before its wider paths).
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>

#include "base/vector_level.h"
#include "driver/vector_paths.h"

// Copies `bytes` bytes between two buffers as fast as memcpy can: the
// traffic of reading and writing that many bytes.
void CopyFloorBytes(benchmark::State& state, size_t bytes);

// Reads `bytes` bytes and writes as many elsewhere, once; the caller owns
// the buffers. A floor built of pieces uses this for each piece.
void MoveBytes(void* destination, const void* source, size_t bytes);

// Asks for no narrowing: the level that the process chose.
constexpr VectorLevel ChosenLevel = VectorLevel::Avx512;

// Runs the rest of a benchmark at `level`, or the start-up one if narrower.
class BenchVectorLevel {
public:
    explicit BenchVectorLevel(VectorLevel level) {
        UseVectorLevel(level < StartupVectorLevel() ? level : StartupVectorLevel());
    }
    ~BenchVectorLevel() { UseVectorLevel(StartupVectorLevel()); }
    BenchVectorLevel(const BenchVectorLevel&) = delete;
    BenchVectorLevel& operator=(const BenchVectorLevel&) = delete;
};

// Runs every benchmark, repeated (9 times unless the command line says
// otherwise), and prints the table of ratios at the end.
int RunBenchmarksWithRatios(int argc, char** argv);
