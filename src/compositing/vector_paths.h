// Which vector instructions the drawing and conversion steps use: chosen once
// at start-up from what the processor runs, and narrowed on request so that
// the portable path can be run and tested on any processor.
#pragma once

#include <cstdint>

// Ordered from narrowest to widest; each step uses the widest path it has at
// or below the active level. Every path gives the same bytes.
enum class VectorLevel : int32_t { Portable, Sse2, Avx2, Avx512 };

// The widest level that this processor (and this build) runs.
VectorLevel DetectVectorLevel();

// The level to use: `widest`, unless `request` names a narrower one
// ("portable", "sse2", "avx2" or "avx512"). A null, unknown or wider request
// leaves `widest`.
VectorLevel ChooseVectorLevel(VectorLevel widest, const char* request);

// Set before main from DetectVectorLevel and the PLIV_VECTOR environment
// variable; tests set it to compare the paths.
extern VectorLevel ActiveVectorLevel;

const char* VectorLevelName(VectorLevel level);

#if defined(__x86_64__) || defined(__i386__)
#define PLIV_X86 1
// Marks a function compiled for a wider instruction set than the build's.
#define PLIV_TARGET_AVX2 __attribute__((target("avx2")))
#define PLIV_TARGET_AVX512 __attribute__((target("avx512f,avx512bw,avx2")))
#else
#define PLIV_X86 0
#endif
