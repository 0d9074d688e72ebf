// One choice of vector level for every step that has vector paths.
#pragma once

#include "base/vector_level.h"

// Chooses every step's path for `level`. The steps start out at
// StartupVectorLevel(); tests and benchmarks call this to run and compare
// each level in one process.
void UseVectorLevel(VectorLevel level);
