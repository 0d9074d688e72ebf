// The depth-buffered point renderer of the two-limbed figure.
#pragma once

#include <cstdint>

#include "base/vector_level.h"
#include "compositing/frame_store.h"
#include "figure/figure_data.h"

constexpr int32_t DrawnSliceCount = 174;
constexpr int32_t DepthCleared = -1000000000;
constexpr int32_t PivotColumn = 320;
constexpr int32_t PivotRow = 50;
// The figure steps one frame of its walk every 12 ms of the demo clock.
constexpr int32_t MillisecondsPerFigureFrame = 12;
// The projection's scale from model units to pixels, 450 / 1024, as a
// multiply and a shift.
constexpr int64_t ProjectionScale = 450;
constexpr int32_t ProjectionShift = 10;
// The last base column and row whose 11-pixel splat lies wholly inside.
constexpr int32_t SplatColumnMax = ScreenWidth - 3;
constexpr int32_t SplatRowMax = ScreenHeight - 4;

// Larger is nearer; rebuilt on every call.
extern int32_t DepthBuffer[FrameWords];
// Grey of the nearest point at each pixel; 0 shows no figure there.
extern uint8_t ShadeBuffer[FrameWords];

// Draws the figure for `frame` (one step per MillisecondsPerFigureFrame) into
// the CompositionFrame.
void RenderFigure(int32_t frame);

// Pose row and turn index of a frame. A negative frame (the clock past 2^31
// ms) continues the cycles downward, floored, so it runs into frame 0.
int32_t PoseRow(int32_t frame);
int32_t TurnIndex(int32_t frame);

// Rows top..bottom and columns left..right of the frame, inclusive; empty
// when top > bottom.
struct FigureBox {
    int32_t top;
    int32_t bottom;
    int32_t left;
    int32_t right;
};
constexpr FigureBox WholeFrame = {0, ScreenHeight - 1, 0, ScreenWidth - 1};

// Where one slice of a bent limb lies, in the bending plane, and its direction.
struct SlicePlace {
    int32_t xi;  // vertical, model units from the pivot
    int32_t yi;  // horizontal
    int32_t cosH;
    int32_t sinH;
};

// Bends a limb by the three joint angles of one pose (MotionTable units).
void PlaceSlices(int32_t mU, int32_t mM, int32_t mL, SlicePlace places[DrawnSliceCount]);

// A point's coordinates, from its slice and its `across` value b. Kept in 64
// bits so that stray data can't overflow; valid data gives the 32-bit values.
inline int64_t PointVertical(const SlicePlace& place, int32_t b) {
    return place.xi + ((-(int64_t{b} * place.sinH)) >> 16);
}
inline int64_t PointHorizontal(const SlicePlace& place, int32_t b) {
    return place.yi + ((int64_t{b} * place.cosH) >> 16);
}
inline int64_t ScreenRowOf(int64_t vertical) {
    return ((ProjectionScale * vertical) >> ProjectionShift) + PivotRow;
}
// The renderer's projection of a turned point to its screen column, which the
// generator's bounds check also calls. sideToColumn × side is the turn's
// cosine times the point's side after its limb's mirror sign: the renderer
// folds the sign into sideToColumn, the bounds check into side.
inline int64_t ScreenColumnOf(int64_t horizontal, int64_t side, int64_t sinTurn,
                              int64_t sideToColumn) {
    return ((ProjectionScale * ((sinTurn * horizontal + sideToColumn * side) >> 16)) >>
            ProjectionShift) +
           PivotColumn;
}

// Chooses the paths of the projection and the drawing for `level`.
void ChooseFigurePaths(VectorLevel level);
