#include "figure/figure_renderer.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "figure/figure_data.h"

int32_t DepthBuffer[FrameWords];
uint8_t ShadeBuffer[FrameWords];

namespace {

// Reduces an angle index to 0..1023, truncating remainder then lifting.
int32_t WrapAngle(int64_t x) {
    int64_t r = x % AngleTableSize;
    if (r < 0) {
        r += AngleTableSize;
    }
    return static_cast<int32_t>(r);
}

constexpr int32_t SplatRows[11] = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3};
constexpr int32_t SplatColumns[11] = {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1};

// Strict test: at equal depth the pixel keeps the point drawn first.
inline void PlotPixel(int32_t p, int32_t depth, uint8_t shade) {
    const bool nearer = DepthBuffer[p] < depth;
    DepthBuffer[p] = nearer ? depth : DepthBuffer[p];
    ShadeBuffer[p] = nearer ? shade : ShadeBuffer[p];
}

#if defined(__SSE2__)
// Three pixels of a row tested and written as four lanes; the fourth lane is
// read and written back unchanged.
inline void PlotRowOfThree(int32_t p, __m128i depth, uint32_t shade) {
    const __m128i firstThree = _mm_set_epi32(0, -1, -1, -1);
    __m128i stored = _mm_loadu_si128(reinterpret_cast<const __m128i*>(DepthBuffer + p));
    const __m128i nearer = _mm_and_si128(_mm_cmpgt_epi32(depth, stored), firstThree);
    stored = _mm_or_si128(_mm_and_si128(nearer, depth), _mm_andnot_si128(nearer, stored));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(DepthBuffer + p), stored);
    // The lane masks narrowed to one byte a lane.
    const __m128i narrowed = _mm_packs_epi16(_mm_packs_epi32(nearer, nearer), nearer);
    const uint32_t shadeMask = static_cast<uint32_t>(_mm_cvtsi128_si32(narrowed));
    uint32_t storedShade;
    std::memcpy(&storedShade, ShadeBuffer + p, sizeof storedShade);
    storedShade = (shade & shadeMask) | (storedShade & ~shadeMask);
    std::memcpy(ShadeBuffer + p, &storedShade, sizeof storedShade);
}

// Two pixels of a row, as two lanes.
inline void PlotRowOfTwo(int32_t p, __m128i depth, uint32_t shade) {
    __m128i stored = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(DepthBuffer + p));
    const __m128i nearer = _mm_cmpgt_epi32(depth, stored);
    stored = _mm_or_si128(_mm_and_si128(nearer, depth), _mm_andnot_si128(nearer, stored));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(DepthBuffer + p), stored);
    const __m128i narrowed = _mm_packs_epi16(_mm_packs_epi32(nearer, nearer), nearer);
    const uint16_t shadeMask = static_cast<uint16_t>(_mm_cvtsi128_si32(narrowed));
    uint16_t storedShade;
    std::memcpy(&storedShade, ShadeBuffer + p, sizeof storedShade);
    storedShade = static_cast<uint16_t>((shade & shadeMask) | (storedShade & ~shadeMask));
    std::memcpy(ShadeBuffer + p, &storedShade, sizeof storedShade);
}

// A splat with its base pixel far enough from the edges: no tests per pixel.
// The fourth lane of the third row is at most the last pixel of row 478, so
// every load and store stays inside the buffers.
inline void SplatInside(int32_t base, int32_t depth, uint8_t shade) {
    const __m128i depthLanes = _mm_set1_epi32(depth);
    const uint32_t shadeLanes = shade * 0x01010101u;
    PlotRowOfThree(base, depthLanes, shadeLanes);
    PlotRowOfThree(base + ScreenWidth, depthLanes, shadeLanes);
    PlotRowOfThree(base + 2 * ScreenWidth, depthLanes, shadeLanes);
    PlotRowOfTwo(base + 3 * ScreenWidth, depthLanes, shadeLanes);
}
#else
// A splat with its base pixel far enough from the edges: no tests per pixel.
inline void SplatInside(int32_t base, int32_t depth, uint8_t shade) {
    for (int32_t row = 0; row < 4; ++row) {
        for (int32_t column = 0; column < (row == 3 ? 2 : 3); ++column) {
            PlotPixel(base + row * ScreenWidth + column, depth, shade);
        }
    }
}
#endif

// A splat that reaches past an edge: only the pixels inside are drawn.
void SplatClipped(int64_t row, int64_t column, int32_t depth, uint8_t shade) {
    for (int32_t i = 0; i < 11; ++i) {
        const int64_t r = row + SplatRows[i];
        const int64_t c = column + SplatColumns[i];
        if (r >= 0 && r < ScreenHeight && c >= 0 && c < ScreenWidth) {
            PlotPixel(static_cast<int32_t>(r * ScreenWidth + c), depth, shade);
        }
    }
}

// mirror is +1 or -1; shadeFlip 0 keeps the grey, 255 complements it.
void DrawLimb(const int32_t* motion, int32_t mirror, uint8_t shadeFlip, int32_t sinTurn,
              int32_t cosTurn) {
    SlicePlace places[DrawnSliceCount];
    PlaceSlices(motion[0], motion[1], motion[2], places);
    for (int32_t l = 0; l < DrawnSliceCount; ++l) {
        const SlicePlace& place = places[l];
        const int32_t count = SliceCount[l];
        for (int32_t k = 0; k < count; ++k) {
            const int64_t a = int64_t{mirror} * SliceSide[l][k];
            const int32_t b = SliceAcross[l][k];
            const uint8_t shade = static_cast<uint8_t>(SliceShade[l][k]) ^ shadeFlip;
            const int64_t horizontal = PointHorizontal(place, b);
            const int64_t row = ScreenRowOf(PointVertical(place, b));
            const int64_t column = ScreenColumnOf(horizontal, a, sinTurn, cosTurn);
            // Only stray data leaves the 32-bit range: it counts as nearest or farthest.
            const int32_t depth = static_cast<int32_t>(
                std::clamp<int64_t>(cosTurn * horizontal - sinTurn * a, INT32_MIN, INT32_MAX));
            if (static_cast<uint64_t>(row) <= SplatRowMax &&
                static_cast<uint64_t>(column) <= SplatColumnMax) {
                SplatInside(static_cast<int32_t>(row * ScreenWidth + column), depth, shade);
            } else {
                SplatClipped(row, column, depth, shade);
            }
        }
    }
}

}  // namespace

void PlaceSlices(int32_t mU, int32_t mM, int32_t mL, SlicePlace places[DrawnSliceCount]) {
    // Unreduced, so that a blend passes every angle between its two ends.
    const int64_t eU = 128 - int64_t{mU};
    const int64_t eM = 128 - int64_t{mM};
    const int64_t eL = 12 - int64_t{mL};
    int32_t h = WrapAngle(eU);
    int32_t x = 150 * CosineTable[h];
    int32_t y = 150 * SineTable[h];
    for (int32_t l = 0; l < DrawnSliceCount; ++l) {
        if (l <= 34) {
            h = WrapAngle(eU);
        } else if (l <= 60) {
            h = WrapAngle(((60 - l) * eU + (l - 35) * eM) / 25);
        } else if (l >= 140 && l <= 159) {
            h = WrapAngle(((160 - l) * eM + (l - 140) * eL) / 20);
        }
        const int32_t cosH = CosineTable[h];
        const int32_t sinH = SineTable[h];
        x += 3 * cosH;
        y += 3 * sinH;
        places[l] = {x >> 16, y >> 16, cosH, sinH};
    }
}

int32_t PoseRow(int32_t frame) {
    const int32_t r = frame % PoseCount;
    return r < 0 ? r + PoseCount : r;
}

int32_t TurnIndex(int32_t frame) {
    return static_cast<int32_t>((static_cast<uint32_t>(frame) >> 1) & 511u);
}

void CompositeShades() {
    // Most of the frame shows no figure: skip eight clear shades at a time.
    for (int32_t i = 0; i < FrameWords; i += 8) {
        uint64_t eight;
        std::memcpy(&eight, ShadeBuffer + i, sizeof eight);
        if (eight == 0) {
            continue;
        }
        for (int32_t j = i; j < i + 8; ++j) {
            if (ShadeBuffer[j] != 0) {
                CompositionFrame[j] = ShadeBuffer[j] * 65793u;
            }
        }
    }
}

void RenderFigurePose(int32_t row, int32_t turn) {
    std::fill(DepthBuffer, DepthBuffer + FrameWords, DepthCleared);
    std::fill(ShadeBuffer, ShadeBuffer + FrameWords, uint8_t{0});
    const int32_t sinTurn = SineTable[turn];
    const int32_t cosTurn = CosineTable[turn];
    DrawLimb(&MotionTable[row][0], 1, 0, sinTurn, cosTurn);
    DrawLimb(&MotionTable[row][3], -1, 255, sinTurn, cosTurn);
    CompositeShades();
}

void RenderFigure(int32_t frame) {
    RenderFigurePose(PoseRow(frame), TurnIndex(frame));
}
