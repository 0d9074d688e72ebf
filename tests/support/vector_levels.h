// Runs a piece of a test at every vector level this processor runs, so that
// each vector path is compared with the portable one in the same process.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "base/vector_level.h"
#include "driver/vector_paths.h"

// The portable level first, then every wider one up to the processor's.
inline std::vector<VectorLevel> RunnableVectorLevels() {
    std::vector<VectorLevel> levels;
    for (int32_t i = 0; i <= static_cast<int32_t>(DetectVectorLevel()); ++i) {
        levels.push_back(static_cast<VectorLevel>(i));
    }
    return levels;
}

// Chooses every step's path at `level` for one scope, then at the start-up
// level again.
class ScopedVectorLevel {
public:
    explicit ScopedVectorLevel(VectorLevel level) { UseVectorLevel(level); }
    ~ScopedVectorLevel() { UseVectorLevel(StartupVectorLevel()); }
    ScopedVectorLevel(const ScopedVectorLevel&) = delete;
    ScopedVectorLevel& operator=(const ScopedVectorLevel&) = delete;
};

// Calls `run` at the portable level and at each wider level up to
// `widestPath`, the widest with a path of its own (wider ones run the same
// code), and hands each wider level's result to `compare` beside the
// portable result.
template <class Run, class Compare>
void CompareWithPortable(Run run, Compare compare, VectorLevel widestPath) {
    const auto portable = [&] {
        ScopedVectorLevel level(VectorLevel::Portable);
        return run();
    }();
    for (const VectorLevel level : RunnableVectorLevels()) {
        if (level == VectorLevel::Portable || level > widestPath) {
            continue;
        }
        SCOPED_TRACE(VectorLevelName(level));
        ScopedVectorLevel active(level);
        compare(portable, run());
    }
}
