// The figure's point renderer: slices placed, points projected, splatted and composited.
#include "figure/figure_renderer.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/vector_level.h"
#include "figure/figure_data.h"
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

constexpr int32_t SplatRows[11] = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3};
constexpr int32_t SplatColumns[11] = {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1};

// Strict test: at equal depth the pixel keeps the point drawn first.
inline void PlotPixel(int32_t p, int32_t depth, uint8_t shade) {
    const bool nearer = DepthBuffer[p] < depth;
    DepthBuffer[p] = nearer ? depth : DepthBuffer[p];
    ShadeBuffer[p] = nearer ? shade : ShadeBuffer[p];
}

// A splat with its base pixel far enough from the edges: no tests per pixel.
inline void PortableSplatInside(int32_t base, int32_t depth, uint8_t shade) {
    for (int32_t row = 0; row < 4; ++row) {
        for (int32_t column = 0; column < (row == 3 ? 2 : 3); ++column) {
            PlotPixel(base + row * ScreenWidth + column, depth, shade);
        }
    }
}

#if PLIV_SSE2
// Lanes whose depth is INT32_MIN are never nearer, so they keep what they hold.
inline __m128i TakeNearer(__m128i stored, __m128i depth, __m128i nearer) {
    return _mm_xor_si128(stored, _mm_and_si128(_mm_xor_si128(stored, depth), nearer));
}

// The bytes of four pixels' shades that a four-bit lane mask selects.
constexpr uint32_t ShadeLanes[16] = {
    0x00000000, 0x000000FF, 0x0000FF00, 0x0000FFFF, 0x00FF0000, 0x00FF00FF, 0x00FFFF00, 0x00FFFFFF,
    0xFF000000, 0xFF0000FF, 0xFF00FF00, 0xFF00FFFF, 0xFFFF0000, 0xFFFF00FF, 0xFFFFFF00, 0xFFFFFFFF};

inline uint32_t ShadeMask(__m128i nearer) {
    return ShadeLanes[_mm_movemask_ps(_mm_castsi128_ps(nearer))];
}

// Pixels of a row tested and written as lanes: three pixels as four lanes,
// whose fourth has the depth INT32_MIN and so is read and written back
// unchanged, or two pixels as two lanes. `shade` holds the grey in each byte.
template <int Pixels>
inline void PlotRow(int32_t p, __m128i depth, uint32_t shade) {
    static_assert(Pixels == 3 || Pixels == 2);
    using ShadeBytes = std::conditional_t<Pixels == 3, uint32_t, uint16_t>;
    __m128i* depthRow = reinterpret_cast<__m128i*>(DepthBuffer + p);
    const __m128i stored = Pixels == 3 ? _mm_loadu_si128(depthRow) : _mm_loadl_epi64(depthRow);
    const __m128i nearer = _mm_cmpgt_epi32(depth, stored);
    const __m128i kept = TakeNearer(stored, depth, nearer);
    if constexpr (Pixels == 3) {
        _mm_storeu_si128(depthRow, kept);
    } else {
        _mm_storel_epi64(depthRow, kept);
    }
    ShadeBytes shades;
    std::memcpy(&shades, ShadeBuffer + p, sizeof shades);
    shades = static_cast<ShadeBytes>(shades ^ ((shades ^ shade) & ShadeMask(nearer)));
    std::memcpy(ShadeBuffer + p, &shades, sizeof shades);
}

// The same splat as rows of lanes. The fourth lane of the third row is at
// most the last pixel of row 478, so every load and store stays inside the
// buffers.
inline void Sse2SplatInside(int32_t base, int32_t depth, uint8_t shade) {
    const __m128i depthLanes =
        _mm_or_si128(_mm_and_si128(_mm_set1_epi32(depth), _mm_set_epi32(0, -1, -1, -1)),
                     _mm_set_epi32(INT32_MIN, 0, 0, 0));
    const uint32_t shadeLanes = shade * 0x01010101u;
    PlotRow<3>(base, depthLanes, shadeLanes);
    PlotRow<3>(base + ScreenWidth, depthLanes, shadeLanes);
    PlotRow<3>(base + 2 * ScreenWidth, depthLanes, shadeLanes);
    PlotRow<2>(base + 3 * ScreenWidth, depthLanes, shadeLanes);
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

// No pixel: every base pixel and column widens it.
constexpr FigureBox NoBox = {ScreenHeight, -1, ScreenWidth, -1};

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

// The turn's factors, with the limb's mirror folded into those of the side.
struct LimbTurn {
    int64_t sinTurn;
    int64_t cosTurn;
    int64_t sideToColumn;
    int64_t sideToDepth;
};

LimbTurn TurnLimb(int32_t sinTurn, int32_t cosTurn, int32_t mirror) {
    return {sinTurn, cosTurn, int64_t{mirror} * cosTurn, int64_t{mirror} * sinTurn};
}

inline int64_t DepthOf(const LimbTurn& turn, int64_t horizontal, int64_t side) {
    return turn.cosTurn * horizontal - turn.sideToDepth * side;
}

// Branch-free: whether a point is inside is data, not a pattern.
void PortableProjectSlice(int32_t l, const SlicePlace& place, const LimbTurn& turn,
                          uint8_t shadeFlip, SlicePoints& points, PointBounds& bounds) {
    const int32_t count = SliceCount[l];
    for (int32_t k = 0; k < count; ++k) {
        const int64_t side = SliceSide[l][k];
        const int32_t b = SliceAcross[l][k];
        const int64_t horizontal = PointHorizontal(place, b);
        const int64_t row = ScreenRowOf(PointVertical(place, b));
        const int64_t column = ScreenColumnOf(horizontal, side, turn.sinTurn, turn.sideToColumn);
        const int64_t depth = DepthOf(turn, horizontal, side);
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

#if PLIV_X86
// The bounds within which every step of a point's projection stays inside 32
// bits: the table values are at most 2^16 in size, the across values below
// 2^13 and the place's horizontal below 2^13 (so the point's horizontal is
// below 2^14), and the side values below 2^14. Each product is then below
// 2^30 and each sum of two below 2^31.
constexpr int32_t TableLimit = 65536;
constexpr int32_t AcrossLimit = 1 << 13;
constexpr int32_t HorizontalLimit = 1 << 13;
constexpr int32_t SideLimit = 1 << 14;

// Lanes strictly between -limit and limit.
PLIV_TARGET_AVX2 inline __m256i Below(__m256i value, int32_t limit) {
    return _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(limit), value),
                            _mm256_cmpgt_epi32(value, _mm256_set1_epi32(-limit)));
}

PLIV_TARGET_AVX2 inline int32_t LeastLane(__m256i lanes) {
    alignas(32) int32_t values[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(values), lanes);
    return *std::min_element(values, values + 8);
}
PLIV_TARGET_AVX2 inline int32_t GreatestLane(__m256i lanes) {
    alignas(32) int32_t values[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(values), lanes);
    return *std::max_element(values, values + 8);
}

// PortableProjectSlice with eight points a step in 32-bit lanes, which give
// the 64-bit arithmetic's values wherever the slice keeps within the bounds
// above; a slice that doesn't is left to PortableProjectSlice.
PLIV_TARGET_AVX2 void Avx2ProjectSlice(int32_t l, const SlicePlace& place, const LimbTurn& turn,
                                       uint8_t shadeFlip, SlicePoints& points,
                                       PointBounds& bounds) {
    const auto within = [](int64_t value, int64_t limit) {
        return value > -limit && value < limit;
    };
    if (!within(place.cosH, TableLimit + 1) || !within(place.sinH, TableLimit + 1) ||
        !within(turn.sinTurn, TableLimit + 1) || !within(turn.cosTurn, TableLimit + 1) ||
        !within(turn.sideToColumn, TableLimit + 1) || !within(turn.sideToDepth, TableLimit + 1) ||
        !within(place.yi, HorizontalLimit)) {
        PortableProjectSlice(l, place, turn, shadeFlip, points, bounds);
        return;
    }
    const int32_t count = SliceCount[l];
    const __m256i xi = _mm256_set1_epi32(place.xi);
    const __m256i yi = _mm256_set1_epi32(place.yi);
    const __m256i cosH = _mm256_set1_epi32(place.cosH);
    const __m256i sinH = _mm256_set1_epi32(place.sinH);
    const __m256i sinTurn = _mm256_set1_epi32(static_cast<int32_t>(turn.sinTurn));
    const __m256i cosTurn = _mm256_set1_epi32(static_cast<int32_t>(turn.cosTurn));
    const __m256i sideToColumn = _mm256_set1_epi32(static_cast<int32_t>(turn.sideToColumn));
    const __m256i sideToDepth = _mm256_set1_epi32(static_cast<int32_t>(turn.sideToDepth));
    const __m256i scale = _mm256_set1_epi32(static_cast<int32_t>(ProjectionScale));
    const __m256i width = _mm256_set1_epi32(ScreenWidth);
    const __m256i rowMax = _mm256_set1_epi32(SplatRowMax);
    const __m256i columnMax = _mm256_set1_epi32(SplatColumnMax);
    const __m256i stray = _mm256_set1_epi32(StrayBase);
    const __m256i flip = _mm256_set1_epi32(shadeFlip);
    const __m256i lowByte = _mm256_set1_epi32(0xFF);
    const __m256i laneIndex = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i fits = _mm256_set1_epi32(-1);
    __m256i left = _mm256_set1_epi32(bounds.left);
    __m256i right = _mm256_set1_epi32(bounds.right);
    __m256i firstBase = _mm256_set1_epi32(bounds.firstBase);
    __m256i lastBase = _mm256_set1_epi32(bounds.lastBase);
    for (int32_t k = 0; k < count; k += 8) {
        // Lanes past the slice's last point read nothing and count as fitting.
        const __m256i present = _mm256_cmpgt_epi32(_mm256_set1_epi32(count - k), laneIndex);
        const __m256i side = _mm256_maskload_epi32(SliceSide[l] + k, present);
        const __m256i b = _mm256_maskload_epi32(SliceAcross[l] + k, present);
        const __m256i shade = _mm256_xor_si256(
            _mm256_and_si256(_mm256_maskload_epi32(SliceShade[l] + k, present), lowByte), flip);
        fits =
            _mm256_and_si256(fits, _mm256_and_si256(Below(side, SideLimit), Below(b, AcrossLimit)));
        const __m256i vertical = _mm256_add_epi32(
            xi, _mm256_srai_epi32(
                    _mm256_sub_epi32(_mm256_setzero_si256(), _mm256_mullo_epi32(b, sinH)), 16));
        const __m256i horizontal =
            _mm256_add_epi32(yi, _mm256_srai_epi32(_mm256_mullo_epi32(b, cosH), 16));
        const __m256i row = _mm256_add_epi32(
            _mm256_srai_epi32(_mm256_mullo_epi32(scale, vertical), ProjectionShift),
            _mm256_set1_epi32(PivotRow));
        const __m256i across =
            _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(sinTurn, horizontal),
                                               _mm256_mullo_epi32(sideToColumn, side)),
                              16);
        const __m256i column =
            _mm256_add_epi32(_mm256_srai_epi32(_mm256_mullo_epi32(scale, across), ProjectionShift),
                             _mm256_set1_epi32(PivotColumn));
        const __m256i depth = _mm256_sub_epi32(_mm256_mullo_epi32(cosTurn, horizontal),
                                               _mm256_mullo_epi32(sideToDepth, side));
        // Unsigned bounds, as PortableProjectSlice tests them: a negative row
        // or column is far above its maximum.
        const __m256i inside = _mm256_and_si256(
            _mm256_and_si256(_mm256_cmpeq_epi32(_mm256_min_epu32(row, rowMax), row),
                             _mm256_cmpeq_epi32(_mm256_min_epu32(column, columnMax), column)),
            present);
        const __m256i base = _mm256_add_epi32(_mm256_mullo_epi32(row, width), column);
        left = _mm256_blendv_epi8(left, _mm256_min_epi32(left, column), inside);
        right = _mm256_blendv_epi8(right, _mm256_max_epi32(right, column), inside);
        firstBase = _mm256_blendv_epi8(firstBase, _mm256_min_epi32(firstBase, base), inside);
        lastBase = _mm256_blendv_epi8(lastBase, _mm256_max_epi32(lastBase, base), inside);
        _mm256_store_si256(reinterpret_cast<__m256i*>(points.base + k),
                           _mm256_blendv_epi8(stray, base, inside));
        _mm256_store_si256(reinterpret_cast<__m256i*>(points.depth + k), depth);
        _mm256_store_si256(reinterpret_cast<__m256i*>(points.shade + k), shade);
    }
    if (!_mm256_testc_si256(fits, _mm256_set1_epi32(-1))) {
        PortableProjectSlice(l, place, turn, shadeFlip, points, bounds);
        return;
    }
    bounds = {LeastLane(left), GreatestLane(right), LeastLane(firstBase), GreatestLane(lastBase)};
    points.count = count;
}
#endif

// A point that the projection left out: clipped, and a depth beyond 32 bits
// counts as nearest or farthest. Only stray data gets here.
void DrawStrayPoint(int32_t l, int32_t k, const SlicePlace& place, const LimbTurn& turn,
                    uint8_t shade) {
    const int64_t side = SliceSide[l][k];
    const int32_t b = SliceAcross[l][k];
    const int64_t horizontal = PointHorizontal(place, b);
    const int64_t depth = DepthOf(turn, horizontal, side);
    SplatClipped(ScreenRowOf(PointVertical(place, b)),
                 ScreenColumnOf(horizontal, side, turn.sinTurn, turn.sideToColumn),
                 static_cast<int32_t>(std::clamp<int64_t>(depth, INT32_MIN, INT32_MAX)), shade);
}

// Draws a slice's projected points in order: merged into runs, each run a
// splat of the level's `Splat`. Returns whether a stray point was drawn.
template <void (*Splat)(int32_t, int32_t, uint8_t)>
bool SplatRuns(int32_t l, const SlicePlace& place, const LimbTurn& turn,
               const SlicePoints& points) {
    SliceRuns runs;
    MergeRuns(points, runs);
    bool stray = false;
    for (int32_t r = 0; r < runs.count; ++r) {
        if (runs.base[r] != StrayBase) {
            Splat(runs.base[r], runs.depth[r], runs.shade[r]);
        } else {
            DrawStrayPoint(l, runs.point[r], place, turn, runs.shade[r]);
            stray = true;
        }
    }
    return stray;
}

// SplatRuns in one pass: each run is drawn as soon as the next point leaves
// its base pixel, so no run is stored and read back and the splats don't wait
// on a serial merge. Its branches follow the points' spacing, which repeats
// along a slice, so they are mostly foreseen.
template <void (*Splat)(int32_t, int32_t, uint8_t)>
bool SplatMergedPoints(int32_t l, const SlicePlace& place, const LimbTurn& turn,
                       const SlicePoints& points) {
    bool stray = false;
    int32_t runBase = StrayBase;
    int32_t runDepth = 0;
    int32_t runShade = 0;
    for (int32_t k = 0; k < points.count; ++k) {
        const int32_t base = points.base[k];
        const int32_t depth = points.depth[k];
        if (base == runBase && base != StrayBase) {
            if (depth > runDepth) {
                runDepth = depth;
                runShade = points.shade[k];
            }
            continue;
        }
        if (runBase != StrayBase) {
            Splat(runBase, runDepth, static_cast<uint8_t>(runShade));
        }
        runBase = base;
        runDepth = depth;
        runShade = points.shade[k];
        if (base == StrayBase) {
            DrawStrayPoint(l, k, place, turn, static_cast<uint8_t>(runShade));
            stray = true;
        }
    }
    if (runBase != StrayBase) {
        Splat(runBase, runDepth, static_cast<uint8_t>(runShade));
    }
    return stray;
}

// The projection of a slice's points, and the drawing of them.
using SliceProjection = void (*)(int32_t, const SlicePlace&, const LimbTurn&, uint8_t, SlicePoints&,
                                 PointBounds&);
using PointsSplat = bool (*)(int32_t, const SlicePlace&, const LimbTurn&, const SlicePoints&);

#if PLIV_X86
constexpr SliceProjection ProjectionPaths[VectorLevelCount] = {
    PortableProjectSlice, PortableProjectSlice, Avx2ProjectSlice, Avx2ProjectSlice};
#else
constexpr SliceProjection ProjectionPaths[VectorLevelCount] = {
    PortableProjectSlice, PortableProjectSlice, PortableProjectSlice, PortableProjectSlice};
#endif

#if PLIV_SSE2
constexpr PointsSplat SplatPaths[VectorLevelCount] = {
    SplatRuns<PortableSplatInside>, SplatRuns<Sse2SplatInside>, SplatMergedPoints<Sse2SplatInside>,
    SplatMergedPoints<Sse2SplatInside>};
#else
constexpr PointsSplat SplatPaths[VectorLevelCount] = {
    SplatRuns<PortableSplatInside>, SplatRuns<PortableSplatInside>, SplatRuns<PortableSplatInside>,
    SplatRuns<PortableSplatInside>};
#endif

SliceProjection ProjectSlice = PathAtLevel(ProjectionPaths, StartupVectorLevel());
PointsSplat SplatSlicePoints = PathAtLevel(SplatPaths, StartupVectorLevel());

// mirror is +1 or -1; shadeFlip 0 keeps the grey, 255 complements it. Every
// pixel written lies in `box` on return.
void DrawLimb(const int32_t* motion, int32_t mirror, uint8_t shadeFlip, int32_t sinTurn,
              int32_t cosTurn, FigureBox& box) {
    SlicePlace places[DrawnSliceCount];
    PlaceSlices(motion[0], motion[1], motion[2], places);
    const LimbTurn turn = TurnLimb(sinTurn, cosTurn, mirror);
    PointBounds bounds = {box.left, box.right - 2, box.top * ScreenWidth,
                          (box.bottom - 3) * ScreenWidth};
    bool stray = false;
    SlicePoints points;
    for (int32_t l = 0; l < DrawnSliceCount; ++l) {
        ProjectSlice(l, places[l], turn, shadeFlip, points, bounds);
        stray |= SplatSlicePoints(l, places[l], turn, points);
    }
    if (stray) {
        box = WholeFrame;
    } else if (bounds.firstBase <= bounds.lastBase) {
        box = {bounds.firstBase / ScreenWidth, bounds.lastBase / ScreenWidth + 3, bounds.left,
               bounds.right + 2};
    }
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

// Where the buffers may hold anything but their cleared values. They start
// zero, not cleared.
FigureBox DrawnBox = WholeFrame;

void ClearBox(const FigureBox& box) {
    for (int32_t row = box.top; row <= box.bottom; ++row) {
        const int32_t first = row * ScreenWidth + box.left;
        const int32_t width = box.right - box.left + 1;
        std::fill_n(DepthBuffer + first, width, DepthCleared);
        std::fill_n(ShadeBuffer + first, width, uint8_t{0});
    }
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

namespace {

#if PLIV_SSE2
// Four shades, one a byte, as greys in four pixels, keeping the pixels whose
// shade is 0.
inline __m128i CompositeFour(__m128i shades, __m128i pixels) {
    const __m128i grey =
        _mm_or_si128(_mm_or_si128(shades, _mm_slli_epi32(shades, 8)), _mm_slli_epi32(shades, 16));
    const __m128i clear = _mm_cmpeq_epi32(shades, _mm_setzero_si128());
    return _mm_or_si128(_mm_and_si128(clear, pixels), _mm_andnot_si128(clear, grey));
}

void Sse2CompositeShades(const FigureBox& box) {
    // Sixteen pixels at a time from a multiple of 16: rows are 640 wide, and
    // pixels of shade 0 outside the box are left as they are anyway.
    const __m128i zero = _mm_setzero_si128();
    for (int32_t row = box.top; row <= box.bottom; ++row) {
        for (int32_t i = row * ScreenWidth + (box.left & ~15); i <= row * ScreenWidth + box.right;
             i += 16) {
            const __m128i shades =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(ShadeBuffer + i));
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(shades, zero)) == 0xFFFF) {
                continue;
            }
            __m128i* pixels = reinterpret_cast<__m128i*>(CompositionFrame + i);
            const __m128i low = _mm_unpacklo_epi8(shades, zero);
            const __m128i high = _mm_unpackhi_epi8(shades, zero);
            _mm_storeu_si128(pixels,
                             CompositeFour(_mm_unpacklo_epi16(low, zero), _mm_loadu_si128(pixels)));
            _mm_storeu_si128(pixels + 1, CompositeFour(_mm_unpackhi_epi16(low, zero),
                                                       _mm_loadu_si128(pixels + 1)));
            _mm_storeu_si128(pixels + 2, CompositeFour(_mm_unpacklo_epi16(high, zero),
                                                       _mm_loadu_si128(pixels + 2)));
            _mm_storeu_si128(pixels + 3, CompositeFour(_mm_unpackhi_epi16(high, zero),
                                                       _mm_loadu_si128(pixels + 3)));
        }
    }
}
#endif

void PortableCompositeShades(const FigureBox& box) {
    for (int32_t row = box.top; row <= box.bottom; ++row) {
        for (int32_t i = row * ScreenWidth + box.left; i <= row * ScreenWidth + box.right; ++i) {
            if (ShadeBuffer[i] != 0) {
                CompositionFrame[i] = ShadeBuffer[i] * GreyOfShade;
            }
        }
    }
}

using ShadeComposite = void (*)(const FigureBox& box);

#if PLIV_SSE2
constexpr ShadeComposite CompositePaths[VectorLevelCount] = {
    PortableCompositeShades, Sse2CompositeShades, Sse2CompositeShades, Sse2CompositeShades};
#else
constexpr ShadeComposite CompositePaths[VectorLevelCount] = {
    PortableCompositeShades, PortableCompositeShades, PortableCompositeShades,
    PortableCompositeShades};
#endif

ShadeComposite CompositeShadesPath = PathAtLevel(CompositePaths, StartupVectorLevel());

}  // namespace

void CompositeShades(const FigureBox& box) {
    CompositeShadesPath(box);
}

void RenderFigurePose(int32_t row, int32_t turn) {
    // Only the region the last call drew needs clearing: outside it the
    // buffers already hold their cleared values.
    ClearBox(DrawnBox);
    const int32_t sinTurn = SineTable[turn];
    const int32_t cosTurn = CosineTable[turn];
    FigureBox box = NoBox;
    DrawLimb(&MotionTable[row][0], 1, 0, sinTurn, cosTurn, box);
    DrawLimb(&MotionTable[row][3], -1, 255, sinTurn, cosTurn, box);
    CompositeShades(box);
    DrawnBox = box;
}

void ProjectFigureSlice(int32_t l, const SlicePlace& place, int32_t sinTurn, int32_t cosTurn,
                        int32_t mirror, uint8_t shadeFlip, SlicePoints& points,
                        PointBounds& bounds) {
    ProjectSlice(l, place, TurnLimb(sinTurn, cosTurn, mirror), shadeFlip, points, bounds);
}

void RenderFigure(int32_t frame) {
    RenderFigurePose(PoseRow(frame), TurnIndex(frame));
}

void ChooseFigurePaths(VectorLevel level) {
    ProjectSlice = PathAtLevel(ProjectionPaths, level);
    SplatSlicePoints = PathAtLevel(SplatPaths, level);
    CompositeShadesPath = PathAtLevel(CompositePaths, level);
}
