#include "compositing/background.h"

namespace {

// The weights add up to 255 and the sum is shifted by 8: no rounding term, so
// the result is always a shade darker than its inputs.
inline PackedPixel FadePixel(PackedPixel d, PackedPixel s, uint32_t alpha) {
    const uint32_t keep = 255 - alpha;
    const uint32_t rb = (d & 0x00FF00FFu) * keep + (s & 0x00FF00FFu) * alpha;
    const uint32_t g = (d & 0x0000FF00u) * keep + (s & 0x0000FF00u) * alpha;
    return ((rb & 0xFF00FF00u) | (g & 0x00FF0000u)) >> 8;
}

// Reads `under` and `incoming`, writes `out`; `out` may be `under` itself.
void FadeWords(const PackedPixel* under, const PackedPixel* incoming, PackedPixel* out,
               uint32_t alpha) {
    for (int32_t i = 0; i < FrameWords; ++i) {
        out[i] = FadePixel(under[i], incoming[i], alpha);
    }
}

}  // namespace

BackgroundStep ScheduleBackground(uint32_t t) {
    const uint32_t k = (t / BackgroundPeriod) % BackgroundCount;
    return {static_cast<int32_t>(k + 1), static_cast<int32_t>((k + 1) % BackgroundCount + 1),
            (t % BackgroundPeriod) * 255 / BackgroundPeriod};
}

void CrossFadeFrame(const PackedPixel* incoming, PackedPixel* composition, uint32_t alpha) {
    FadeWords(composition, incoming, composition, alpha);
}

// Copying the current background and fading the next over it in one pass
// gives the same words as a copy followed by a cross-fade, with a third less
// memory traffic.
void ComposeBackground(uint32_t t) {
    const BackgroundStep step = ScheduleBackground(t);
    FadeWords(BackgroundFrame(step.currentFrame), BackgroundFrame(step.nextFrame),
              CompositionFrame, step.fadeAlpha);
}
