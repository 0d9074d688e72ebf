// The figure's point renderer: slices placed, points projected and drawn by
// their keys, or splatted in order where the keys can't hold them.
#include "figure/figure_renderer.h"

#include <algorithm>
#include <array>

#include "base/vector_level.h"
#include "figure/figure_data.h"
#include "figure/figure_keys.h"
#include "figure/figure_renderer_internal.h"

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

// The figure turns one angle step every two frames.
constexpr uint32_t FramesPerTurnStep = 2;

// A shade's grey: the shade in each of the blue, green and red bytes.
constexpr uint32_t GreyOfShade = 0x010101u;

// The splat's pixels, as rows and columns from its base pixel.
constexpr int32_t SplatPixels = 11;
constexpr int32_t SplatRowCount = 4;
constexpr int32_t SplatRows[SplatPixels] = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3};
constexpr int32_t SplatColumns[SplatPixels] = {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1};
// How far right of its base pixel the splat reaches.
constexpr int32_t SplatReach = 2;

// The two limbs: the second mirrored, with its greys complemented.
struct Limb {
    int32_t motionColumn;
    int32_t mirror;
    uint8_t shadeFlip;
};
constexpr Limb Limbs[2] = {{0, 1, 0}, {3, -1, 255}};

RowSpan Widen(const RowSpan& span, const RowSpan& by) {
    return {std::min(span.left, by.left), std::max(span.right, by.right)};
}

constexpr RowSpans NoSpans = {NoSpan, NoSpan};

// Two spans closer than this are taken as one: the vector paths' steps
// around each can't then meet, and the pixels between are few.
constexpr int32_t JoinedSpanGap = 2 * KeyLanes;

RowSpans SpansOf(const RowSpan& a, const RowSpan& b) {
    const RowSpan& left = a.left <= b.left ? a : b;
    const RowSpan& right = a.left <= b.left ? b : a;
    if (right.left > right.right) {
        return {left, NoSpan};
    }
    if (right.left - left.right <= JoinedSpanGap) {
        return {Widen(left, right), NoSpan};
    }
    return {left, right};
}

template <class Rows>
constexpr std::array<Rows, ScreenHeight> EveryRow(const Rows& rows) {
    std::array<Rows, ScreenHeight> all{};
    all.fill(rows);
    return all;
}

// Where in each row the buffers may hold anything but their cleared values,
// and the first and last rows with such a span. They start zero, not cleared.
std::array<RowSpans, ScreenHeight> DrawnRows = EveryRow(RowSpans{{0, ScreenWidth - 1}, NoSpan});
int32_t DrawnTop = 0;
int32_t DrawnBottom = ScreenHeight - 1;

void ClearSpan(int32_t row, int32_t left, int32_t right) {
    if (left <= right) {
        const int32_t first = row * ScreenWidth + left;
        std::fill_n(DepthBuffer + first, right - left + 1, DepthCleared);
        std::fill_n(ShadeBuffer + first, right - left + 1, uint8_t{0});
    }
}

// Clears what row `row` drew before outside `kept`, which this call has set,
// and makes `kept` the row's drawn spans.
void KeepDrawnRow(int32_t row, const RowSpans& kept) {
    for (const RowSpan& drawn : {DrawnRows[row].first, DrawnRows[row].second}) {
        int32_t left = drawn.left;
        for (const RowSpan& span : {kept.first, kept.second}) {
            if (span.left <= span.right) {
                ClearSpan(row, left, std::min(drawn.right, span.left - 1));
                left = std::max(left, span.right + 1);
            }
        }
        ClearSpan(row, left, drawn.right);
    }
    DrawnRows[row] = kept;
}

// ---- Drawing in order: every point's splat tested pixel by pixel ----

// Strict test: at equal depth the pixel keeps the point drawn first.
inline void PlotPixel(int32_t p, int32_t depth, uint8_t shade) {
    const bool nearer = DepthBuffer[p] < depth;
    DepthBuffer[p] = nearer ? depth : DepthBuffer[p];
    ShadeBuffer[p] = nearer ? shade : ShadeBuffer[p];
}

// A splat with its base pixel far enough from the edges: no tests per pixel.
inline void SplatInside(int32_t base, int32_t depth, uint8_t shade) {
    for (int32_t i = 0; i < SplatPixels; ++i) {
        PlotPixel(base + SplatRows[i] * ScreenWidth + SplatColumns[i], depth, shade);
    }
}

// A splat that reaches past an edge: only the pixels inside are drawn.
void SplatClipped(int64_t row, int64_t column, int32_t depth, uint8_t shade) {
    for (int32_t i = 0; i < SplatPixels; ++i) {
        const int64_t r = row + SplatRows[i];
        const int64_t c = column + SplatColumns[i];
        if (r >= 0 && r < ScreenHeight && c >= 0 && c < ScreenWidth) {
            PlotPixel(static_cast<int32_t>(r * ScreenWidth + c), depth, shade);
        }
    }
}

// No pixel: every base pixel and column widens it.
constexpr FigureBox NoBox = {ScreenHeight, -1, ScreenWidth, -1};

// A projected point whose splat isn't wholly inside the frame or whose depth
// leaves 32 bits.
constexpr int32_t StrayBase = -1;

// One slice's points projected, in the slice's order: each point's base
// pixel (row * ScreenWidth + column, or StrayBase), its depth cut to 32 bits
// and its shade after the limb's flip.
struct SlicePoints {
    int32_t base[SliceCapacity];
    int32_t depth[SliceCapacity];
    int32_t shade[SliceCapacity];
    int32_t count;
};

// The least and greatest base columns and base pixels of the points inside.
struct PointBounds {
    int32_t left;
    int32_t right;
    int32_t firstBase;
    int32_t lastBase;
};

// One slice's points merged into runs: consecutive points on one base pixel
// make one splat of the first of their greatest depth, which the strict test
// turns into the same pixels. Many neighbours in a slice land on one pixel. A
// stray point is a run of its own, with its index in `point`.
struct SliceRuns {
    int32_t base[SliceCapacity];
    int32_t depth[SliceCapacity];
    uint8_t shade[SliceCapacity];
    int32_t point[SliceCapacity];
    int32_t count;
};

// Branch-free: whether a point is inside is data, not a pattern.
void ProjectSlice(int32_t l, const SlicePlace& place, const LimbTurn& turn, uint8_t shadeFlip,
                  SlicePoints& points, PointBounds& bounds) {
    const int32_t count = SliceCount[l];
    for (int32_t k = 0; k < count; ++k) {
        const auto [row, column, depth] = ProjectPoint(l, k, place, turn);
        const bool inside = static_cast<uint64_t>(row) <= SplatRowMax &&
                            static_cast<uint64_t>(column) <= SplatColumnMax &&
                            depth == static_cast<int32_t>(depth);
        const int32_t c = inside ? static_cast<int32_t>(column) : bounds.left;
        bounds.left = std::min(bounds.left, c);
        bounds.right = std::max(bounds.right, c);
        const int32_t base = inside ? static_cast<int32_t>(row) * ScreenWidth + c : StrayBase;
        bounds.firstBase = std::min(bounds.firstBase, inside ? base : bounds.firstBase);
        bounds.lastBase = std::max(bounds.lastBase, base);
        points.base[k] = base;
        points.depth[k] = static_cast<int32_t>(depth);
        points.shade[k] = static_cast<uint8_t>(SliceShade[l][k]) ^ shadeFlip;
    }
    points.count = count;
}

// Branch-free: whether a point joins the run before it is data, not a pattern.
void MergeRuns(const SlicePoints& points, SliceRuns& runs) {
    int32_t n = 0;
    int32_t runBase = StrayBase;
    int32_t runDepth = 0;
    int32_t runShade = 0;
    for (int32_t k = 0; k < points.count; ++k) {
        const int32_t base = points.base[k];
        const int32_t depth = points.depth[k];
        // 0 or 1, and all-ones or zero: arithmetic rather than branches.
        const int32_t joins = (base == runBase) & (base != StrayBase);
        const int32_t keep = -(joins & (depth <= runDepth));
        n += 1 - joins;
        runBase = base;
        runDepth = (runDepth & keep) | (depth & ~keep);
        runShade = (runShade & keep) | (points.shade[k] & ~keep);
        runs.base[n - 1] = base;
        runs.depth[n - 1] = runDepth;
        runs.shade[n - 1] = static_cast<uint8_t>(runShade);
        runs.point[n - 1] = k;
    }
    runs.count = n;
}

// A point that the projection left out: clipped, and a depth beyond 32 bits
// counts as nearest or farthest. Only stray data gets here.
void DrawStrayPoint(int32_t l, int32_t k, const SlicePlace& place, const LimbTurn& turn,
                    uint8_t shade) {
    const ProjectedPoint point = ProjectPoint(l, k, place, turn);
    SplatClipped(point.row, point.column,
                 static_cast<int32_t>(std::clamp<int64_t>(point.depth, INT32_MIN, INT32_MAX)),
                 shade);
}

// Draws a slice's projected points in order, merged into runs. Returns
// whether a stray point was drawn.
bool SplatRuns(int32_t l, const SlicePlace& place, const LimbTurn& turn,
               const SlicePoints& points) {
    SliceRuns runs;
    MergeRuns(points, runs);
    bool stray = false;
    for (int32_t r = 0; r < runs.count; ++r) {
        if (runs.base[r] != StrayBase) {
            SplatInside(runs.base[r], runs.depth[r], runs.shade[r]);
        } else {
            DrawStrayPoint(l, runs.point[r], place, turn, runs.shade[r]);
            stray = true;
        }
    }
    return stray;
}

// Every pixel written lies in `box` on return.
void DrawLimbInOrder(const int32_t* motion, const LimbTurn& turn, uint8_t shadeFlip,
                     FigureBox& box) {
    SlicePlace places[DrawnSliceCount];
    PlaceSlices(motion[0], motion[1], motion[2], places);
    PointBounds bounds = {box.left, box.right - SplatReach, box.top * ScreenWidth,
                          (box.bottom - (SplatRowCount - 1)) * ScreenWidth};
    bool stray = false;
    SlicePoints points;
    for (int32_t l = 0; l < DrawnSliceCount; ++l) {
        ProjectSlice(l, places[l], turn, shadeFlip, points, bounds);
        stray |= SplatRuns(l, places[l], turn, points);
    }
    if (stray) {
        box = WholeFrame;
    } else if (bounds.firstBase <= bounds.lastBase) {
        box = {bounds.firstBase / ScreenWidth, bounds.lastBase / ScreenWidth + SplatRowCount - 1,
               bounds.left, bounds.right + SplatReach};
    }
}

void CompositeShades(const FigureBox& box) {
    for (int32_t row = box.top; row <= box.bottom; ++row) {
        for (int32_t i = row * ScreenWidth + box.left; i <= row * ScreenWidth + box.right; ++i) {
            if (ShadeBuffer[i] != 0) {
                CompositionFrame[i] = ShadeBuffer[i] * GreyOfShade;
            }
        }
    }
}

// ---- Drawing by keys ----

// Each limb's base pixels' span of columns in each row, for this call's keys.
std::array<RowSpan, ScreenHeight> KeyRows[2] = {EveryRow(NoSpan), EveryRow(NoSpan)};

// Keeps a base pixel's greatest key.
inline void KeepNearer(uint64_t* nearest, uint32_t base, uint64_t key) {
    nearest[base] = std::max(nearest[base], key);
}

// Keeps each base pixel's greatest key, in any order: the greatest is the
// same. Points on one base pixel mostly come one after another, so every
// other point is taken first, then the rest: then no key's load waits on the
// store just before it. Four at a time, written out, to spend fewer steps on
// the loop.
void ScatterKeys(const SliceKeys& keys) {
    uint64_t* nearest = KeyRow(0);
    const uint32_t* base = keys.base;
    const uint64_t* key = keys.key;
    for (int32_t first = 0; first < 2; ++first) {
        int32_t k = first;
        for (; k + 6 < keys.count; k += 8) {
            KeepNearer(nearest, base[k], key[k]);
            KeepNearer(nearest, base[k + 2], key[k + 2]);
            KeepNearer(nearest, base[k + 4], key[k + 4]);
            KeepNearer(nearest, base[k + 6], key[k + 6]);
        }
        for (; k < keys.count; k += 2) {
            KeepNearer(nearest, base[k], key[k]);
        }
    }
}

// Sets the keys of rows top..bottom back to 0, for a pose that is drawn in
// order after all.
void ForgetKeys(int32_t top, int32_t bottom) {
    for (std::array<RowSpan, ScreenHeight>& rows : KeyRows) {
        for (int32_t row = top; row <= bottom; ++row) {
            // A limb may have no keys in a row the other has some in.
            if (rows[row].left <= rows[row].right) {
                std::fill(KeyRow(row) + rows[row].left, KeyRow(row) + rows[row].right + 1,
                          uint64_t{0});
            }
            rows[row] = NoSpan;
        }
    }
}

// Draws the pose by keys, unless a slice's points don't fit them: then it
// returns false, having drawn nothing.
bool DrawPoseByKeys(int32_t row, int32_t turn) {
    int32_t top = ScreenHeight;
    int32_t bottom = -1;
    int32_t order = 0;
    SliceKeys keys;
    for (int32_t i = 0; i < 2; ++i) {
        const Limb& limb = Limbs[i];
        const int32_t* motion = &MotionTable[row][limb.motionColumn];
        SlicePlace places[DrawnSliceCount];
        PlaceSlices(motion[0], motion[1], motion[2], places);
        const LimbTurn limbTurn = TurnLimb(SineTable[turn], CosineTable[turn], limb.mirror);
        for (int32_t l = 0; l < DrawnSliceCount; ++l) {
            if (!ProjectSliceKeys(l, places[l], limbTurn, limb.shadeFlip, order, keys)) {
                ForgetKeys(top, bottom);
                return false;
            }
            order += keys.count;
            if (keys.count == 0) {
                continue;
            }
            ScatterKeys(keys);
            for (int32_t r = keys.top; r <= keys.bottom; ++r) {
                KeyRows[i][r] = Widen(KeyRows[i][r], {keys.left, keys.right});
            }
            top = std::min(top, keys.top);
            bottom = std::max(bottom, keys.bottom);
        }
    }
    // Each row takes the keys of the splats that reach it, from its own row
    // and the three above: each limb's apart where they lie apart. Rows
    // that nothing reaches now are cleared where the last call drew.
    const int32_t reachedBottom = bottom + SplatRowCount - 1;
    for (int32_t r = std::min(top, DrawnTop); r <= std::max(reachedBottom, DrawnBottom); ++r) {
        RowSpan reached[2] = {NoSpan, NoSpan};
        for (int32_t above = std::max(r - (SplatRowCount - 1), top); above <= std::min(r, bottom);
             ++above) {
            for (int32_t i = 0; i < 2; ++i) {
                reached[i] = Widen(reached[i],
                                   {KeyRows[i][above].left, KeyRows[i][above].right + SplatReach});
            }
        }
        KeepDrawnRow(r, SpansOf(reached[0], reached[1]));
    }
    SpreadKeys(DrawnRows.data(), top, reachedBottom);
    DrawnTop = top;
    DrawnBottom = top <= bottom ? reachedBottom : -1;
    for (std::array<RowSpan, ScreenHeight>& rows : KeyRows) {
        for (int32_t r = top; r <= bottom; ++r) {
            rows[r] = NoSpan;
        }
    }
    return true;
}

// A segment's angle is its base less its motion value: the upper and middle
// segments count from a quarter turn, the lower one from 12 steps.
constexpr int64_t SegmentAngleBase = StepsPerTurn / 4;
constexpr int64_t LowerSegmentAngleBase = 12;

// Slices `first` to `last` turn from one segment's angle toward the next's,
// reaching it at slice `reached`: the upper bend reaches the middle angle at
// its last slice, the lower bend stops a slice short of the lower angle.
struct Bend {
    int32_t first;
    int32_t last;
    int32_t reached;
};
constexpr Bend UpperBend = {35, 60, 60};
constexpr Bend LowerBend = {140, 159, 160};

// The angle of slice `l` of a bend, in whole steps toward zero, unreduced.
int64_t BlendAngle(const Bend& bend, int32_t l, int64_t from, int64_t to) {
    return ((bend.reached - l) * from + (l - bend.first) * to) / (bend.reached - bend.first);
}

}  // namespace

void PlaceSlices(int32_t mU, int32_t mM, int32_t mL, SlicePlace places[DrawnSliceCount]) {
    // Unreduced, so that a blend passes every angle between its two ends.
    const int64_t eU = SegmentAngleBase - int64_t{mU};
    const int64_t eM = SegmentAngleBase - int64_t{mM};
    const int64_t eL = LowerSegmentAngleBase - int64_t{mL};
    int32_t h = WrapAngle(eU);
    int32_t x = LimbStartDistance * CosineTable[h];
    int32_t y = LimbStartDistance * SineTable[h];
    for (int32_t l = 0; l < DrawnSliceCount; ++l) {
        if (l < UpperBend.first) {
            h = WrapAngle(eU);
        } else if (l <= UpperBend.last) {
            h = WrapAngle(BlendAngle(UpperBend, l, eU, eM));
        } else if (l >= LowerBend.first && l <= LowerBend.last) {
            h = WrapAngle(BlendAngle(LowerBend, l, eM, eL));
        }
        const int32_t cosH = CosineTable[h];
        const int32_t sinH = SineTable[h];
        x += SliceSpacing * cosH;
        y += SliceSpacing * sinH;
        places[l] = {x >> 16, y >> 16, cosH, sinH};
    }
}

int32_t PoseRow(int32_t frame) {
    const int32_t r = frame % PoseCount;
    return r < 0 ? r + PoseCount : r;
}

int32_t TurnIndex(int32_t frame) {
    return static_cast<int32_t>((static_cast<uint32_t>(frame) / FramesPerTurnStep) % StepsPerTurn);
}

void RenderFigurePoseInOrder(int32_t row, int32_t turn) {
    for (int32_t r = DrawnTop; r <= DrawnBottom; ++r) {
        KeepDrawnRow(r, NoSpans);
    }
    FigureBox box = NoBox;
    for (const Limb& limb : Limbs) {
        DrawLimbInOrder(&MotionTable[row][limb.motionColumn],
                        TurnLimb(SineTable[turn], CosineTable[turn], limb.mirror), limb.shadeFlip,
                        box);
    }
    CompositeShades(box);
    for (int32_t r = box.top; r <= box.bottom; ++r) {
        DrawnRows[r] = {{box.left, box.right}, NoSpan};
    }
    DrawnTop = box.top;
    DrawnBottom = box.bottom;
}

void RenderFigurePose(int32_t row, int32_t turn) {
    if (!DrawPoseByKeys(row, turn)) {
        RenderFigurePoseInOrder(row, turn);
    }
}

void RenderFigure(int32_t frame) {
    RenderFigurePose(PoseRow(frame), TurnIndex(frame));
}

void ChooseFigurePaths(VectorLevel level) {
    ChooseKeyPaths(level);
}
