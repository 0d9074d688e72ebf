// Tests of the vector level's narrowing on request and of the level the process starts with.
#include "base/vector_level.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(ChooseVectorLevel, NarrowsOnRequestAndNeverWidens) {
    struct Case {
        VectorLevel widest;
        const char* request;
        VectorLevel chosen;
    };
    const Case cases[] = {
        {VectorLevel::Avx512, nullptr, VectorLevel::Avx512},
        {VectorLevel::Avx512, "portable", VectorLevel::Portable},
        {VectorLevel::Avx512, "sse2", VectorLevel::Sse2},
        {VectorLevel::Avx512, "avx2", VectorLevel::Avx2},
        {VectorLevel::Avx2, "portable", VectorLevel::Portable},
        {VectorLevel::Avx2, "avx512", VectorLevel::Avx2},
        {VectorLevel::Sse2, "avx2", VectorLevel::Sse2},
        {VectorLevel::Portable, "avx512", VectorLevel::Portable},
        {VectorLevel::Avx2, "", VectorLevel::Avx2},
        {VectorLevel::Avx2, "PORTABLE", VectorLevel::Avx2},
        {VectorLevel::Avx2, "avx", VectorLevel::Avx2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChooseVectorLevel(c.widest, c.request), c.chosen)
            << VectorLevelName(c.widest) << " asked " << (c.request ? c.request : "(none)");
    }
}

// The level that the process starts with follows the environment, so that
// a run with PLIV_VECTOR=portable tests the portable path on any processor.
TEST(StartupVectorLevel, IsTheProcessorsUnlessTheEnvironmentNarrowsIt) {
    EXPECT_EQ(StartupVectorLevel(),
              ChooseVectorLevel(DetectVectorLevel(), std::getenv("PLIV_VECTOR")));
}

}  // namespace
