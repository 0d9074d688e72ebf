#include "figure/figure_renderer.h"

#include <algorithm>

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

constexpr int32_t SplatOffsets[11] = {
    0,
    1,
    2,
    ScreenWidth,
    ScreenWidth + 1,
    ScreenWidth + 2,
    2 * ScreenWidth,
    2 * ScreenWidth + 1,
    2 * ScreenWidth + 2,
    3 * ScreenWidth,
    3 * ScreenWidth + 1,
};
constexpr int32_t SplatRows[11] = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3};
constexpr int32_t SplatColumns[11] = {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1};

// Strict test: at equal depth the pixel keeps the point drawn first.
inline void PlotPixel(int32_t p, int32_t depth, uint8_t shade) {
    if (DepthBuffer[p] < depth) {
        DepthBuffer[p] = depth;
        ShadeBuffer[p] = shade;
    }
}

// A splat with its base pixel far enough from the edges: no tests per pixel.
inline void SplatInside(int32_t base, int32_t depth, uint8_t shade) {
    for (int32_t offset : SplatOffsets) {
        PlotPixel(base + offset, depth, shade);
    }
}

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

void RenderFigurePose(int32_t row, int32_t turn) {
    std::fill(DepthBuffer, DepthBuffer + FrameWords, DepthCleared);
    std::fill(ShadeBuffer, ShadeBuffer + FrameWords, uint8_t{0});
    const int32_t sinTurn = SineTable[turn];
    const int32_t cosTurn = CosineTable[turn];
    DrawLimb(&MotionTable[row][0], 1, 0, sinTurn, cosTurn);
    DrawLimb(&MotionTable[row][3], -1, 255, sinTurn, cosTurn);
    for (int32_t i = 0; i < FrameWords; ++i) {
        if (ShadeBuffer[i] != 0) {
            CompositionFrame[i] = ShadeBuffer[i] * 65793u;
        }
    }
}

void RenderFigure(int32_t frame) {
    RenderFigurePose(PoseRow(frame), TurnIndex(frame));
}
