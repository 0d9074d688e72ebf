#include "compositing/sprite_blitter.h"

#include <cmath>

#include "compositing/frame_store.h"

namespace {

constexpr uint32_t RedBlueMask = 0x00FF00FF;
constexpr uint32_t GreenMask = 0x0000FF00;

}  // namespace

// Bilinear filter of four taps with 4-bit weights, then the blend over the
// screen word; two channels share each multiplication in 16-bit lanes.
bool BlendSpritePixel(const ImageSlot& image, int32_t u, int32_t v, PackedPixel* screen) {
    const int64_t limitU = (static_cast<int64_t>(image.width) - 1) * 65536;
    const int64_t limitV = (static_cast<int64_t>(image.height) - 1) * 65536;
    if (u < 0 || u >= limitU || v < 0 || v >= limitV) {
        return false;
    }
    const PackedPixel* taps =
        image.pixels + static_cast<size_t>(v >> 16) * static_cast<size_t>(image.width) + (u >> 16);
    const PackedPixel p00 = taps[0];
    const PackedPixel p10 = taps[1];
    const PackedPixel p01 = taps[image.width];
    const PackedPixel p11 = taps[image.width + 1];
    // Four transparent taps filter to alpha 0, which keeps the screen colour
    // exactly: only bits 24-31 are cleared. Most of a sprite's box is such.
    if (((p00 | p10 | p01 | p11) & 0xFF000000u) == 0) {
        *screen &= 0x00FFFFFFu;
        return true;
    }
    const uint32_t fx = (static_cast<uint32_t>(u) >> 12) & 15;
    const uint32_t fy = (static_cast<uint32_t>(v) >> 12) & 15;
    const uint32_t gx = 16 - fx;
    const uint32_t gy = 16 - fy;
    const uint32_t rb = ((p00 & RedBlueMask) * gx + (p10 & RedBlueMask) * fx) * gy +
                        ((p01 & RedBlueMask) * gx + (p11 & RedBlueMask) * fx) * fy;
    const uint32_t ag = (((p00 >> 8) & RedBlueMask) * gx + ((p10 >> 8) & RedBlueMask) * fx) * gy +
                        (((p01 >> 8) & RedBlueMask) * gx + ((p11 >> 8) & RedBlueMask) * fx) * fy;
    const uint32_t a = ag >> 24;
    const uint32_t filteredRb = (rb >> 8) & RedBlueMask;
    const PackedPixel d = *screen;
    const uint32_t blendRb = (d & RedBlueMask) * (256 - a) + filteredRb * a;
    const uint32_t blendG = (d & GreenMask) * (256 - a) + (ag & GreenMask) * a;
    *screen = ((blendRb & 0xFF00FF00u) | (blendG & 0x00FF0000u)) >> 8;
    return true;
}

SpriteSteps ComputeSpriteSteps(float scale, float angle) {
    const double k = 1.0 / static_cast<double>(scale);
    return {static_cast<int32_t>(std::cos(static_cast<double>(angle)) * k * 65536.0),
            static_cast<int32_t>(std::sin(static_cast<double>(angle)) * k * 65536.0)};
}

// Flattened, so that the per-pixel filter and blend is inlined into the walk.
[[gnu::flatten]] void DrawSprite(int32_t slot, int32_t anchorX, int32_t anchorY, int32_t pivotX,
                                 int32_t pivotY, float scale, float angle) {
    // A copy, so that the frame writes cannot alias the slot's fields and the
    // loop keeps them in registers.
    const ImageSlot image = ImageSlotTable[slot];
    // Nothing sensible can be drawn from a non-positive or non-finite scale,
    // a non-finite angle, a scale so small that the steps leave 16.16, or an
    // empty slot; such calls draw nothing.
    if (!(scale > 0.0f) || !std::isfinite(scale) || !std::isfinite(angle) ||
        image.pixels == nullptr) {
        return;
    }
    const double k = 1.0 / static_cast<double>(scale);
    const double c = std::cos(static_cast<double>(angle));
    const double s = std::sin(static_cast<double>(angle));
    if (k * 65536.0 >= 2147483648.0) {
        return;
    }
    const SpriteSteps steps = ComputeSpriteSteps(scale, angle);
    const uint32_t cu = static_cast<uint32_t>(steps.cu);
    const uint32_t su = static_cast<uint32_t>(steps.su);

    // The screen box around the four corner pixels, truncated, then clamped;
    // kept in double so that no far-off corner overflows an integer.
    const int32_t cornerX[4] = {0, image.width - 1, image.width - 1, 0};
    const int32_t cornerY[4] = {0, 0, image.height - 1, image.height - 1};
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (int32_t i = 0; i < 4; ++i) {
        const double du = static_cast<double>(cornerX[i]) - pivotX;
        const double dv = static_cast<double>(cornerY[i]) - pivotY;
        const double x = std::trunc(anchorX + (du * c + dv * s) / k);
        const double y = std::trunc(anchorY + (dv * c - du * s) / k);
        minX = i == 0 ? x : std::fmin(minX, x);
        maxX = i == 0 ? x : std::fmax(maxX, x);
        minY = i == 0 ? y : std::fmin(minY, y);
        maxY = i == 0 ? y : std::fmax(maxY, y);
    }
    minY = std::fmax(minY, 0.0);
    maxY = std::fmin(maxY, ScreenHeight - 1.0);
    minX = std::fmax(minX, 0.0);
    maxX = std::fmin(maxX, ScreenWidth - 1.0);
    if (minY > maxY || minX > maxX) {
        return;
    }
    const int32_t x0 = static_cast<int32_t>(minX);
    const int32_t x1 = static_cast<int32_t>(maxX);
    const int32_t y0 = static_cast<int32_t>(minY);
    const int32_t y1 = static_cast<int32_t>(maxY);

    // Source positions in 16.16, stepped modulo 2^32 and read as signed.
    const uint32_t dx = static_cast<uint32_t>(x0) - static_cast<uint32_t>(anchorX);
    const uint32_t dy = static_cast<uint32_t>(y0) - static_cast<uint32_t>(anchorY);
    uint32_t rowU = (static_cast<uint32_t>(pivotX) << 16) + dx * cu - dy * su;
    uint32_t rowV = (static_cast<uint32_t>(pivotY) << 16) + dy * cu + dx * su;
    for (int32_t y = y0; y <= y1; ++y) {
        PackedPixel* screen = CompositionFrame + y * ScreenWidth;
        uint32_t u = rowU;
        uint32_t v = rowV;
        for (int32_t x = x0; x <= x1; ++x) {
            BlendSpritePixel(image, static_cast<int32_t>(u), static_cast<int32_t>(v), screen + x);
            u += cu;
            v += su;
        }
        rowU -= su;
        rowV += cu;
    }
}
