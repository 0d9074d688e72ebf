#include "compositing/sprite_blitter.h"

#include <cmath>

#include "assets/image_slots.h"
#include "compositing/frame_store.h"

namespace {

constexpr uint32_t RedBlueMask = 0x00FF00FF;
constexpr uint32_t GreenMask = 0x0000FF00;

// Bilinear filter of four taps with 4-bit weights, then the blend over the
// screen word; two channels share each multiplication in 16-bit lanes.
PackedPixel BlendTaps(const PackedPixel* p00, int32_t width, uint32_t fx, uint32_t fy,
                      PackedPixel screen) {
    const PackedPixel p10 = p00[1];
    const PackedPixel p01 = p00[width];
    const PackedPixel p11 = p00[width + 1];
    const uint32_t gx = 16 - fx;
    const uint32_t gy = 16 - fy;
    const uint32_t rb = ((p00[0] & RedBlueMask) * gx + (p10 & RedBlueMask) * fx) * gy +
                        ((p01 & RedBlueMask) * gx + (p11 & RedBlueMask) * fx) * fy;
    const uint32_t ag =
        (((p00[0] >> 8) & RedBlueMask) * gx + ((p10 >> 8) & RedBlueMask) * fx) * gy +
        (((p01 >> 8) & RedBlueMask) * gx + ((p11 >> 8) & RedBlueMask) * fx) * fy;
    const uint32_t a = ag >> 24;
    const uint32_t filteredRb = (rb >> 8) & RedBlueMask;
    const uint32_t blendRb = (screen & RedBlueMask) * (256 - a) + filteredRb * a;
    const uint32_t blendG = (screen & GreenMask) * (256 - a) + (ag & GreenMask) * a;
    return ((blendRb & 0xFF00FF00u) | (blendG & 0x00FF0000u)) >> 8;
}

}  // namespace

void DrawSprite(int32_t slot, int32_t anchorX, int32_t anchorY, int32_t pivotX, int32_t pivotY,
                float scale, float angle) {
    const ImageSlot& image = ImageSlotTable[slot];
    // Nothing sensible can be drawn from a non-positive or non-finite scale,
    // a non-finite angle or an empty slot; such calls draw nothing.
    if (!(scale > 0.0f) || !std::isfinite(scale) || !std::isfinite(angle) ||
        image.pixels == nullptr) {
        return;
    }
    const double k = 1.0 / static_cast<double>(scale);
    const double c = std::cos(static_cast<double>(angle));
    const double s = std::sin(static_cast<double>(angle));
    const double cuExact = std::trunc(c * k * 65536.0);
    const double suExact = std::trunc(s * k * 65536.0);
    // Steps beyond 16.16 range come only from scales far below any in use.
    if (std::fabs(cuExact) > 2147483647.0 || std::fabs(suExact) > 2147483647.0) {
        return;
    }
    const uint32_t cu = static_cast<uint32_t>(static_cast<int32_t>(cuExact));
    const uint32_t su = static_cast<uint32_t>(static_cast<int32_t>(suExact));

    // The screen box around the four corner pixels, truncated, then clamped.
    const int32_t cornerX[4] = {0, image.width - 1, image.width - 1, 0};
    const int32_t cornerY[4] = {0, 0, image.height - 1, image.height - 1};
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (int32_t i = 0; i < 4; ++i) {
        const double du = static_cast<double>(cornerX[i]) - pivotX;
        const double dv = static_cast<double>(cornerY[i]) - pivotY;
        const double x = std::trunc(anchorX + (du * c + dv * s) / k);
        const double y = std::trunc(anchorY + (dv * c - du * s) / k);
        if (i == 0 || x < minX)
            minX = x;
        if (i == 0 || x > maxX)
            maxX = x;
        if (i == 0 || y < minY)
            minY = y;
        if (i == 0 || y > maxY)
            maxY = y;
    }
    if (minY < 0)
        minY = 0;
    if (maxY >= ScreenHeight)
        maxY = ScreenHeight - 1;
    if (minX < 0)
        minX = 0;
    if (maxX >= ScreenWidth)
        maxX = ScreenWidth - 1;
    if (minY > maxY || minX > maxX) {
        return;
    }
    const int32_t x0 = static_cast<int32_t>(minX);
    const int32_t x1 = static_cast<int32_t>(maxX);
    const int32_t y0 = static_cast<int32_t>(minY);
    const int32_t y1 = static_cast<int32_t>(maxY);

    // Source positions in 16.16, modulo 2^32, read as signed for the test.
    const uint32_t dx = static_cast<uint32_t>(x0) - static_cast<uint32_t>(anchorX);
    const uint32_t dy = static_cast<uint32_t>(y0) - static_cast<uint32_t>(anchorY);
    uint32_t rowU = (static_cast<uint32_t>(pivotX) << 16) + dx * cu - dy * su;
    uint32_t rowV = (static_cast<uint32_t>(pivotY) << 16) + dy * cu + dx * su;
    const int64_t limitU = (static_cast<int64_t>(image.width) - 1) * 65536;
    const int64_t limitV = (static_cast<int64_t>(image.height) - 1) * 65536;

    for (int32_t y = y0; y <= y1; ++y) {
        PackedPixel* screen = CompositionFrame + y * ScreenWidth;
        uint32_t u = rowU;
        uint32_t v = rowV;
        for (int32_t x = x0; x <= x1; ++x) {
            const int32_t sourceU = static_cast<int32_t>(u);
            const int32_t sourceV = static_cast<int32_t>(v);
            if (sourceU >= 0 && sourceU < limitU && sourceV >= 0 && sourceV < limitV) {
                const PackedPixel* taps = image.pixels +
                                          static_cast<size_t>(sourceV >> 16) * image.width +
                                          (sourceU >> 16);
                screen[x] = BlendTaps(taps, image.width, (u >> 12) & 15, (v >> 12) & 15, screen[x]);
            }
            u += cu;
            v += su;
        }
        rowU -= su;
        rowV += cu;
    }
}
