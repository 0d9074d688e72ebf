// The background schedule and its cross-fade, with a path for each vector level.
#include "compositing/background.h"

#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "base/vector_level.h"
#include "compositing/background_internal.h"

namespace {

// The portable fade, one word at a time: per channel
// (d × (255 − alpha) + s × alpha) >> 8, with no rounding term, so the result
// is always a shade darker than its inputs.
void PortableFadeFrame(const PackedPixel* under, const PackedPixel* incoming, PackedPixel* out,
                       uint32_t alpha) {
    for (int32_t i = 0; i < FrameWords; ++i) {
        const uint32_t d = under[i];
        const uint32_t s = incoming[i];
        const uint32_t rb = (d & 0x00FF00FFu) * (255 - alpha) + (s & 0x00FF00FFu) * alpha;
        const uint32_t g = (d & 0x0000FF00u) * (255 - alpha) + (s & 0x0000FF00u) * alpha;
        out[i] = ((rb & 0xFF00FF00u) | (g & 0x00FF0000u)) >> 8;
    }
}

// The vector paths weigh each channel alone in a 16-bit lane: its weighted
// sum is at most 255 × 255, so 16-bit multiplies give the same bits as the
// packed 32-bit arithmetic.
using Words = uint32_t __attribute__((vector_size(16)));
using Lanes = uint16_t __attribute__((vector_size(16)));
constexpr int32_t WordsPerStep = sizeof(Words) / sizeof(PackedPixel);
static_assert(FrameWords % 16 == 0, "every vector path works in whole steps");

inline Words FadeWords(Words d, Words s, Lanes keep, Lanes alpha) {
    const Lanes rb = (Lanes)(d & 0x00FF00FFu) * keep + (Lanes)(s & 0x00FF00FFu) * alpha;
    const Lanes ga =
        (Lanes)((d >> 8) & 0x00FF00FFu) * keep + (Lanes)((s >> 8) & 0x00FF00FFu) * alpha;
    return (((Words)rb >> 8) & 0x00FF00FFu) | ((Words)ga & 0x0000FF00u);
}

// Four words at a time, in the build's baseline instructions.
void Sse2FadeFrame(const PackedPixel* under, const PackedPixel* incoming, PackedPixel* out,
                   uint32_t alpha) {
    const Lanes keepLanes = Lanes{} + static_cast<uint16_t>(255 - alpha);
    const Lanes alphaLanes = Lanes{} + static_cast<uint16_t>(alpha);
    for (int32_t i = 0; i < FrameWords; i += WordsPerStep) {
        Words d, s;
        std::memcpy(&d, under + i, sizeof d);
        std::memcpy(&s, incoming + i, sizeof s);
        const Words faded = FadeWords(d, s, keepLanes, alphaLanes);
        std::memcpy(out + i, &faded, sizeof faded);
    }
}

#if PLIV_X86
PLIV_TARGET_AVX2 void Avx2FadeFrame(const PackedPixel* under, const PackedPixel* incoming,
                                    PackedPixel* out, uint32_t alpha) {
    const __m256i keep = _mm256_set1_epi16(static_cast<int16_t>(255 - alpha));
    const __m256i weight = _mm256_set1_epi16(static_cast<int16_t>(alpha));
    const __m256i redBlue = _mm256_set1_epi32(0x00FF00FF);
    const __m256i green = _mm256_set1_epi32(0x0000FF00);
    for (int32_t i = 0; i < FrameWords; i += 8) {
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(under + i));
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(incoming + i));
        const __m256i rb =
            _mm256_add_epi16(_mm256_mullo_epi16(_mm256_and_si256(d, redBlue), keep),
                             _mm256_mullo_epi16(_mm256_and_si256(s, redBlue), weight));
        const __m256i ga = _mm256_add_epi16(
            _mm256_mullo_epi16(_mm256_and_si256(_mm256_srli_epi32(d, 8), redBlue), keep),
            _mm256_mullo_epi16(_mm256_and_si256(_mm256_srli_epi32(s, 8), redBlue), weight));
        const __m256i faded = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(rb, 8), redBlue),
                                              _mm256_and_si256(ga, green));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), faded);
    }
}

// The masked form of the shift: GCC's unmasked one starts from an undefined
// register, which its own warnings then flag.
PLIV_TARGET_AVX512 inline __m512i ShiftRight8(__m512i x) {
    return _mm512_maskz_srli_epi32(static_cast<__mmask16>(0xFFFF), x, 8);
}

PLIV_TARGET_AVX512 void Avx512FadeFrame(const PackedPixel* under, const PackedPixel* incoming,
                                        PackedPixel* out, uint32_t alpha) {
    const __m512i keep = _mm512_set1_epi16(static_cast<int16_t>(255 - alpha));
    const __m512i weight = _mm512_set1_epi16(static_cast<int16_t>(alpha));
    const __m512i redBlue = _mm512_set1_epi32(0x00FF00FF);
    const __m512i green = _mm512_set1_epi32(0x0000FF00);
    for (int32_t i = 0; i < FrameWords; i += 16) {
        const __m512i d = _mm512_loadu_si512(under + i);
        const __m512i s = _mm512_loadu_si512(incoming + i);
        const __m512i rb =
            _mm512_add_epi16(_mm512_mullo_epi16(_mm512_and_si512(d, redBlue), keep),
                             _mm512_mullo_epi16(_mm512_and_si512(s, redBlue), weight));
        const __m512i ga =
            _mm512_add_epi16(_mm512_mullo_epi16(_mm512_and_si512(ShiftRight8(d), redBlue), keep),
                             _mm512_mullo_epi16(_mm512_and_si512(ShiftRight8(s), redBlue), weight));
        const __m512i faded = _mm512_or_si512(_mm512_and_si512(ShiftRight8(rb), redBlue),
                                              _mm512_and_si512(ga, green));
        _mm512_storeu_si512(out + i, faded);
    }
}
#endif

// Reads `under` and `incoming`, writes `out`; `out` may be `under` itself.
using FadeStep = void (*)(const PackedPixel* under, const PackedPixel* incoming, PackedPixel* out,
                          uint32_t alpha);

#if PLIV_X86
constexpr FadeStep FadePaths[VectorLevelCount] = {PortableFadeFrame, Sse2FadeFrame, Avx2FadeFrame,
                                                  Avx512FadeFrame};
#else
constexpr FadeStep FadePaths[VectorLevelCount] = {PortableFadeFrame, Sse2FadeFrame, Sse2FadeFrame,
                                                  Sse2FadeFrame};
#endif

FadeStep FadeFrame = PathAtLevel(FadePaths, StartupVectorLevel());

}  // namespace

BackgroundStep ScheduleBackground(uint32_t t) {
    const uint32_t k = (t / BackgroundPeriod) % BackgroundCount;
    return {static_cast<int32_t>(k + 1), static_cast<int32_t>((k + 1) % BackgroundCount + 1),
            (t % BackgroundPeriod) * 255 / BackgroundPeriod};
}

void CrossFadeFrame(const PackedPixel* incoming, PackedPixel* composition, uint32_t alpha) {
    FadeFrame(composition, incoming, composition, alpha);
}

// Copying the current background and fading the next over it in one pass
// gives the same words as a copy followed by a cross-fade, with a third less
// memory traffic.
void ComposeBackground(uint32_t t) {
    const BackgroundStep step = ScheduleBackground(t);
    FadeFrame(BackgroundFrame(step.currentFrame), BackgroundFrame(step.nextFrame), CompositionFrame,
              step.fadeAlpha);
}

void ChooseBackgroundPaths(VectorLevel level) {
    FadeFrame = PathAtLevel(FadePaths, level);
}
