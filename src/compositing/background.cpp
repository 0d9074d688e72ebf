#include "compositing/background.h"

namespace {

// Four words at a time. Each channel sits alone in a 16-bit lane and its
// weighted sum is at most 255 × 255, so 16-bit multiplies give the same bits
// as the packed 32-bit arithmetic: per channel (d × (255 − alpha) + s × alpha)
// >> 8, with no rounding term, so the result is always a shade darker than
// its inputs.
using Words = uint32_t __attribute__((vector_size(16)));
using Lanes = uint16_t __attribute__((vector_size(16)));
constexpr int32_t WordsPerStep = sizeof(Words) / sizeof(PackedPixel);

inline Words FadeWords(Words d, Words s, Lanes keep, Lanes alpha) {
    const Lanes rb = (Lanes)(d & 0x00FF00FFu) * keep + (Lanes)(s & 0x00FF00FFu) * alpha;
    const Lanes ga =
        (Lanes)((d >> 8) & 0x00FF00FFu) * keep + (Lanes)((s >> 8) & 0x00FF00FFu) * alpha;
    return (((Words)rb >> 8) & 0x00FF00FFu) | ((Words)ga & 0x0000FF00u);
}

// Reads `under` and `incoming`, writes `out`; `out` may be `under` itself.
void FadeFrame(const PackedPixel* under, const PackedPixel* incoming, PackedPixel* out,
               uint32_t alpha) {
    static_assert(FrameWords % WordsPerStep == 0);
    const Lanes keepLanes = Lanes{} + static_cast<uint16_t>(255 - alpha);
    const Lanes alphaLanes = Lanes{} + static_cast<uint16_t>(alpha);
    for (int32_t i = 0; i < FrameWords; i += WordsPerStep) {
        Words d, s;
        __builtin_memcpy(&d, under + i, sizeof d);
        __builtin_memcpy(&s, incoming + i, sizeof s);
        const Words faded = FadeWords(d, s, keepLanes, alphaLanes);
        __builtin_memcpy(out + i, &faded, sizeof faded);
    }
}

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
