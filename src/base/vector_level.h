// Which vector instructions this processor and build run: read once at
// start-up, narrowed on request so that the portable path can be run and
// tested on any processor. Each step that has vector paths keeps a table of
// them by level and a pointer to the one chosen.
#pragma once

#include <cstdint>

// Ordered from narrowest to widest; each step uses the widest path it has at
// or below the chosen level. Every path gives the same bytes.
enum class VectorLevel : int32_t { Portable, Sse2, Avx2, Avx512 };
constexpr int32_t VectorLevelCount = 4;

// The widest level that this processor (and this build) runs.
VectorLevel DetectVectorLevel();

// The level to use: `widest`, unless `request` names a narrower one
// ("portable", "sse2", "avx2" or "avx512"). A null, unknown or wider request
// leaves `widest`.
VectorLevel ChooseVectorLevel(VectorLevel widest, const char* request);

// DetectVectorLevel narrowed by the PLIV_VECTOR environment variable, read
// on the first call; every step's path starts out chosen from it.
VectorLevel StartupVectorLevel();

const char* VectorLevelName(VectorLevel level);

// A step's path at `level`, from its paths at every level, narrowest first;
// a level without a path of its own repeats the next narrower one's.
template <class Step>
constexpr Step PathAtLevel(const Step (&paths)[VectorLevelCount], VectorLevel level) {
    return paths[static_cast<int32_t>(level)];
}

#if defined(__x86_64__) || defined(__i386__)
#define PLIV_X86 1
// Marks a function compiled for a wider instruction set than the build's.
#define PLIV_TARGET_AVX2 __attribute__((target("avx2")))
#define PLIV_TARGET_AVX512 __attribute__((target("avx512f,avx512bw,avx2")))
#else
#define PLIV_X86 0
#endif

// The build's baseline has SSE2: every x86-64 build, and a 32-bit x86 or
// WebAssembly one asked for it, whose compiler then turns SSE2 into SIMD128.
#if defined(__SSE2__)
#define PLIV_SSE2 1
#else
#define PLIV_SSE2 0
#endif
