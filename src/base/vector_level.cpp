// Detection of the processor's vector level and its narrowing by request.
#include "base/vector_level.h"

#include <cstdlib>
#include <cstring>

namespace {

const char* const LevelNames[VectorLevelCount] = {"portable", "sse2", "avx2", "avx512"};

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
    return VectorLevel::Portable;
#elif PLIV_SSE2
    // Elsewhere SSE2 is there only when the build asked for it, and then the
    // machine that runs the build has it.
    return VectorLevel::Sse2;
#else
    return VectorLevel::Portable;
#endif
}

VectorLevel ChooseVectorLevel(VectorLevel widest, const char* request) {
    if (request == nullptr) {
        return widest;
    }
    for (int32_t i = 0; i < VectorLevelCount; ++i) {
        if (std::strcmp(request, LevelNames[i]) == 0) {
            const VectorLevel asked = static_cast<VectorLevel>(i);
            return asked < widest ? asked : widest;
        }
    }
    return widest;
}

VectorLevel StartupVectorLevel() {
    // Read on first use rather than as a global, so that the steps' own
    // globals can be chosen from it whatever order they start in.
    static const VectorLevel level =
        ChooseVectorLevel(DetectVectorLevel(), std::getenv("PLIV_VECTOR"));
    return level;
}

const char* VectorLevelName(VectorLevel level) {
    return LevelNames[static_cast<int32_t>(level)];
}
