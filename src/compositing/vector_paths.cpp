/*
 * Settles one global vector level during static initialisation: the processor is probed from the
 * widest set down, then the environment's request is matched by name and can only narrow the
 * result.
 */
#include "compositing/vector_paths.h"

#include <cstdlib>
#include <cstring>

namespace {

// Indexed by VectorLevel's value, so the names must keep the enum's order.
const char* const LevelNames[] = {"portable", "sse2", "avx2", "avx512"};

}  // namespace

VectorLevel DetectVectorLevel() {
#if PLIV_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")) {
        return VectorLevel::Avx512;
    }
    if (__builtin_cpu_supports("avx2")) {
        return VectorLevel::Avx2;
    }
    if (__builtin_cpu_supports("sse2")) {
        return VectorLevel::Sse2;
    }
#endif
    return VectorLevel::Portable;
}

VectorLevel ChooseVectorLevel(VectorLevel widest, const char* request) {
    if (request == nullptr) {
        return widest;
    }
    for (int32_t i = 0; i < static_cast<int32_t>(VectorLevel::Avx512) + 1; ++i) {
        if (std::strcmp(request, LevelNames[i]) == 0) {
            const VectorLevel asked = static_cast<VectorLevel>(i);
            // Enum order is width order: "avx512" asked of an AVX2 processor gives Avx2.
            return asked < widest ? asked : widest;
        }
    }
    return widest;
}

const char* VectorLevelName(VectorLevel level) {
    return LevelNames[static_cast<int32_t>(level)];
}

VectorLevel ActiveVectorLevel = ChooseVectorLevel(DetectVectorLevel(), std::getenv("PLIV_VECTOR"));
