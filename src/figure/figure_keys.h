// Drawing the figure by keys: each base pixel keeps the key of the point that
// wins it, then the keys spread over the splat's 11 pixels. A key ranks
// points as the strict depth test in the drawing order does, so the points
// may be taken in any order and every pixel is tested once, not once a splat.
#pragma once

#include <cstdint>

#include "base/vector_level.h"
#include "compositing/frame_store.h"
#include "figure/figure_data.h"
#include "figure/figure_renderer.h"

// The turn's factors, with the limb's mirror folded into those of the side.
struct LimbTurn {
    int64_t sinTurn;
    int64_t cosTurn;
    int64_t sideToColumn;
    int64_t sideToDepth;
};

inline LimbTurn TurnLimb(int32_t sinTurn, int32_t cosTurn, int32_t mirror) {
    return {sinTurn, cosTurn, int64_t{mirror} * cosTurn, int64_t{mirror} * sinTurn};
}

// A point's depth from its horizontal and its side: larger is nearer.
inline int64_t PointDepth(const LimbTurn& turn, int64_t horizontal, int64_t side) {
    return turn.cosTurn * horizontal - turn.sideToDepth * side;
}

// Point `k` of slice `l` projected: its base row and column, and its depth,
// all still in 64 bits, for each caller to check as it must.
struct ProjectedPoint {
    int64_t row;
    int64_t column;
    int64_t depth;
};

inline ProjectedPoint ProjectPoint(int32_t l, int32_t k, const SlicePlace& place,
                                   const LimbTurn& turn) {
    const int64_t side = SliceSide[l][k];
    const int32_t b = SliceAcross[l][k];
    const int64_t horizontal = PointHorizontal(place, b);
    return {ScreenRowOf(PointVertical(place, b)),
            ScreenColumnOf(horizontal, side, turn.sinTurn, turn.sideToColumn),
            PointDepth(turn, horizontal, side)};
}

// A key, from the top bit down: the bits of the double 2^52 (so that keys
// compare as doubles as they do as integers, for the vector levels that have
// a maximum of doubles and none of 64-bit integers), the depth plus
// KeyDepthBias, the point's place in the drawing order counted down from
// KeyOrderTop (at equal depth the earlier point wins), and the shade. 0, the
// least, is the key of a pixel that no point has reached.
constexpr uint64_t KeyExponent = 0x4330000000000000;
constexpr int32_t DoubleMantissaBits = 52;
constexpr int32_t KeyShadeBits = 8;
constexpr int32_t KeyOrderBits = 17;
constexpr int32_t KeyDepthShift = KeyShadeBits + KeyOrderBits;
constexpr int32_t KeyDepthBits = DoubleMantissaBits - KeyDepthShift;
constexpr int32_t KeyDepthBias = 1 << (KeyDepthBits - 1);
constexpr int32_t KeyDepthMask = (1 << KeyDepthBits) - 1;
constexpr int32_t KeyOrderTop = (1 << KeyOrderBits) - 1;
// The depths that a key holds; the biased depth 0 is left to no point.
constexpr int32_t KeyDepthMin = 1 - KeyDepthBias;
constexpr int32_t KeyDepthMax = KeyDepthBias - 1;
static_assert(2 * DrawnSliceCount * SliceCapacity <= KeyOrderTop + 1,
              "every point drawn in one call has a place of its own");

inline uint64_t PointKey(int32_t depth, int32_t order, uint8_t shade) {
    return KeyExponent | uint64_t{static_cast<uint32_t>(depth + KeyDepthBias)} << KeyDepthShift |
           uint64_t{static_cast<uint32_t>(KeyOrderTop - order)} << KeyShadeBits | shade;
}
inline int32_t KeyDepth(uint64_t key) {
    const int32_t biased = static_cast<int32_t>(key >> KeyDepthShift) & KeyDepthMask;
    return biased == 0 ? DepthCleared : biased - KeyDepthBias;
}
inline uint8_t KeyShade(uint64_t key) {
    return static_cast<uint8_t>(key);
}

// The widest step of the vector paths, in points and in pixels.
constexpr int32_t KeyLanes = 16;

// One slice's points projected: each point's base pixel and key, in the
// slice's order, and the least and greatest base rows and columns.
struct SliceKeys {
    alignas(64) uint32_t base[SliceCapacity + KeyLanes];
    alignas(64) uint64_t key[SliceCapacity + KeyLanes];
    int32_t count;
    int32_t top;
    int32_t bottom;
    int32_t left;
    int32_t right;
};

// Projects slice `l` of a limb (shadeFlip 0 or 255), whose first point has
// the place `firstOrder` in the drawing order, with the active level's path.
// Returns false when a point's splat isn't wholly inside the frame or its
// depth lies beyond a key's, or when the slice's values leave the bounds
// of a vector path's 32-bit arithmetic: then the pose is drawn in order.
bool ProjectSliceKeys(int32_t l, const SlicePlace& place, const LimbTurn& turn, uint8_t shadeFlip,
                      int32_t firstOrder, SliceKeys& keys);

// The key of every base pixel, after KeyRowsAbove rows of none, which the
// spread of the top rows reads. Between calls every key is 0.
constexpr int32_t KeyRowsAbove = 3;
alignas(64) extern uint64_t NearestKeys[(KeyRowsAbove + ScreenHeight) * ScreenWidth];
inline uint64_t* KeyRow(int32_t row) {
    return NearestKeys + (KeyRowsAbove + row) * ScreenWidth;
}

// Columns left..right of one row; empty when left > right.
struct RowSpan {
    int32_t left;
    int32_t right;
};
constexpr RowSpan NoSpan = {ScreenWidth, -1};

// A row's columns in up to two spans, the first left of the second and apart
// from it, or the second empty.
struct RowSpans {
    RowSpan first;
    RowSpan second;
};

// Sets each row from `top` to `bottom` of the DepthBuffer, the ShadeBuffer
// and the CompositionFrame over its spans in `rows` (and perhaps a few
// columns around them, to the same values) from the keys of the splats that
// reach it, and sets the keys of the row three above there to 0: their last
// reader. No key of a row or the three above it may lie outside its spans
// but for the last two columns of each; two spans lie more than 2 ×
// KeyLanes apart.
void SpreadKeys(const RowSpans rows[ScreenHeight], int32_t top, int32_t bottom);

// Chooses the paths of the projection and the spread for `level`.
void ChooseKeyPaths(VectorLevel level);
