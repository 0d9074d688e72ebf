// The sprite blitter: the box a turned and scaled image covers, and the walk
// over it that filters and blends each pixel, portable, in SSE2 (SIMD128 in
// a browser) and in AVX2.
#include "compositing/sprite_blitter.h"

#include <algorithm>
#include <cmath>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/exact_sine.h"
#include "base/vector_level.h"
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
    return {static_cast<int32_t>(ComputeCosine(static_cast<double>(angle)) * k * 65536.0),
            static_cast<int32_t>(ComputeSine(static_cast<double>(angle)) * k * 65536.0)};
}

namespace {

// The screen box of one call and the source position at its top left pixel,
// in 16.16 stepped modulo 2^32.
struct SpriteWalk {
    int32_t x0, x1, y0, y1;
    uint32_t rowU, rowV;
    uint32_t cu, su;
};

// Flattened, so that the per-pixel filter and blend is inlined into the walk.
[[gnu::flatten]] void PortableWalkSprite(const ImageSlot& image, const SpriteWalk& walk) {
    uint32_t rowU = walk.rowU;
    uint32_t rowV = walk.rowV;
    for (int32_t y = walk.y0; y <= walk.y1; ++y) {
        PackedPixel* screen = CompositionFrame + y * ScreenWidth;
        uint32_t u = rowU;
        uint32_t v = rowV;
        for (int32_t x = walk.x0; x <= walk.x1; ++x) {
            BlendSpritePixel(image, static_cast<int32_t>(u), static_cast<int32_t>(v), screen + x);
            u += walk.cu;
            v += walk.su;
        }
        rowU -= walk.su;
        rowV += walk.cu;
    }
}

#if PLIV_SSE2 || PLIV_X86
// The vector walks' source test of one axis of `size` pixels, as a signed
// comparison: 0 ≤ U < limit as signed numbers is U < limit as unsigned ones,
// for any limit from 0 to 2^31, and flipping the sign bits of both sides
// makes that a signed compare.
int32_t FlippedSourceLimit(int32_t size) {
    const int64_t limit = std::clamp<int64_t>((int64_t{size} - 1) * 65536, 0, int64_t{1} << 31);
    return static_cast<int32_t>(static_cast<uint32_t>(limit) ^ 0x80000000u);
}
#endif

#if PLIV_SSE2
// Both halves of each 32-bit lane hold the lane's low 16 bits.
inline __m128i Sse2BothHalves(__m128i w) {
    return _mm_or_si128(w, _mm_slli_epi32(w, 16));
}

// The bilinear sum of four taps' channels, one channel a 16-bit lane: across
// each row of taps, then between the rows.
inline __m128i Sse2FilterLanes(__m128i fx, __m128i fy, __m128i gx, __m128i gy, __m128i t00,
                               __m128i t10, __m128i t01, __m128i t11) {
    const __m128i top = _mm_add_epi16(_mm_mullo_epi16(t00, gx), _mm_mullo_epi16(t10, fx));
    const __m128i bottom = _mm_add_epi16(_mm_mullo_epi16(t01, gx), _mm_mullo_epi16(t11, fx));
    return _mm_add_epi16(_mm_mullo_epi16(top, gy), _mm_mullo_epi16(bottom, fy));
}

// The taps at `index` and `index` + 1 of four lanes, each pair read as one
// 64-bit load; a lane that `inside` leaves out reads the pair at 0, which is
// there whenever any lane is inside.
inline void Sse2LoadTapPairs(const PackedPixel* row, const size_t (&index)[4], __m128i& left,
                             __m128i& right) {
    const auto pair = [row](size_t i) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + i));
    };
    const __m128 low = _mm_castsi128_ps(_mm_unpacklo_epi64(pair(index[0]), pair(index[1])));
    const __m128 high = _mm_castsi128_ps(_mm_unpacklo_epi64(pair(index[2]), pair(index[3])));
    left = _mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0)));
    right = _mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1)));
}

// Four screen pixels a step, as the portable walk does them: the source test
// as one unsigned comparison per axis, the four taps loaded for the pixels
// that pass it, and the filter and blend with each channel in a 16-bit lane,
// where no sum exceeds 255 × 256, so every bit is the packed arithmetic's.
// Pixels that fail the test get their own screen words back.
void Sse2WalkSprite(const ImageSlot& image, const SpriteWalk& walk) {
    constexpr int32_t Lanes = 4;
    // _mm_movemask_epi8 of a comparison true in every lane.
    constexpr int32_t AllBytes = 0xFFFF;
    const __m128i signBit = _mm_set1_epi32(INT32_MIN);
    const __m128i limitU = _mm_set1_epi32(FlippedSourceLimit(image.width));
    const __m128i limitV = _mm_set1_epi32(FlippedSourceLimit(image.height));
    const __m128i redBlue = _mm_set1_epi32(static_cast<int32_t>(RedBlueMask));
    const __m128i green = _mm_set1_epi32(static_cast<int32_t>(GreenMask));
    const __m128i fifteen = _mm_set1_epi32(15);
    const __m128i sixteen = _mm_set1_epi16(16);
    const __m128i full = _mm_set1_epi16(256);
    const __m128i alphaBits = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
    const PackedPixel* pixels = image.pixels;
    const size_t width = static_cast<size_t>(image.width);
    const uint32_t cu = walk.cu;
    const uint32_t su = walk.su;
    const __m128i laneU = _mm_setr_epi32(0, static_cast<int32_t>(cu), static_cast<int32_t>(cu * 2),
                                         static_cast<int32_t>(cu * 3));
    const __m128i laneV = _mm_setr_epi32(0, static_cast<int32_t>(su), static_cast<int32_t>(su * 2),
                                         static_cast<int32_t>(su * 3));
    const __m128i stepU = _mm_set1_epi32(static_cast<int32_t>(cu * Lanes));
    const __m128i stepV = _mm_set1_epi32(static_cast<int32_t>(su * Lanes));
    uint32_t rowU = walk.rowU;
    uint32_t rowV = walk.rowV;
    for (int32_t y = walk.y0; y <= walk.y1; ++y) {
        PackedPixel* screen = CompositionFrame + y * ScreenWidth;
        __m128i u = _mm_add_epi32(_mm_set1_epi32(static_cast<int32_t>(rowU)), laneU);
        __m128i v = _mm_add_epi32(_mm_set1_epi32(static_cast<int32_t>(rowV)), laneV);
        uint32_t firstU = rowU;
        uint32_t firstV = rowV;
        int32_t x = walk.x0;
        for (; x + Lanes <= walk.x1 + 1; x += Lanes) {
            const __m128i inside =
                _mm_and_si128(_mm_cmpgt_epi32(limitU, _mm_xor_si128(u, signBit)),
                              _mm_cmpgt_epi32(limitV, _mm_xor_si128(v, signBit)));
            const int32_t insideLanes = _mm_movemask_ps(_mm_castsi128_ps(inside));
            if (insideLanes != 0) {
                size_t index[Lanes];
                for (int32_t k = 0; k < Lanes; ++k) {
                    const uint32_t laneColumn = (firstU + static_cast<uint32_t>(k) * cu) >> 16;
                    const uint32_t laneRow = (firstV + static_cast<uint32_t>(k) * su) >> 16;
                    index[k] = (insideLanes >> k & 1) != 0 ? laneRow * width + laneColumn : 0;
                }
                __m128i p00, p10, p01, p11;
                Sse2LoadTapPairs(pixels, index, p00, p10);
                Sse2LoadTapPairs(pixels + width, index, p01, p11);
                __m128i* words = reinterpret_cast<__m128i*>(screen + x);
                const __m128i d = _mm_loadu_si128(words);
                // Four transparent taps filter to alpha 0, which keeps the
                // screen colour and clears bits 24-31; most of a box is such.
                const __m128i alphaInside = _mm_and_si128(alphaBits, inside);
                const __m128i anyAlpha = _mm_and_si128(
                    _mm_or_si128(_mm_or_si128(p00, p10), _mm_or_si128(p01, p11)), alphaInside);
                if (_mm_movemask_epi8(_mm_cmpeq_epi32(anyAlpha, _mm_setzero_si128())) == AllBytes) {
                    _mm_storeu_si128(words, _mm_andnot_si128(alphaInside, d));
                } else {
                    const __m128i fx =
                        Sse2BothHalves(_mm_and_si128(_mm_srli_epi32(u, 12), fifteen));
                    const __m128i fy =
                        Sse2BothHalves(_mm_and_si128(_mm_srli_epi32(v, 12), fifteen));
                    const __m128i gx = _mm_sub_epi16(sixteen, fx);
                    const __m128i gy = _mm_sub_epi16(sixteen, fy);
                    const __m128i rb = Sse2FilterLanes(
                        fx, fy, gx, gy, _mm_and_si128(p00, redBlue), _mm_and_si128(p10, redBlue),
                        _mm_and_si128(p01, redBlue), _mm_and_si128(p11, redBlue));
                    const __m128i ag = Sse2FilterLanes(
                        fx, fy, gx, gy, _mm_and_si128(_mm_srli_epi32(p00, 8), redBlue),
                        _mm_and_si128(_mm_srli_epi32(p10, 8), redBlue),
                        _mm_and_si128(_mm_srli_epi32(p01, 8), redBlue),
                        _mm_and_si128(_mm_srli_epi32(p11, 8), redBlue));
                    const __m128i a = Sse2BothHalves(_mm_srli_epi32(ag, 24));
                    const __m128i keep = _mm_sub_epi16(full, a);
                    const __m128i blendRb =
                        _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(d, redBlue), keep),
                                      _mm_mullo_epi16(_mm_srli_epi16(rb, 8), a));
                    const __m128i blendG = _mm_add_epi16(
                        _mm_mullo_epi16(_mm_and_si128(_mm_srli_epi32(d, 8), redBlue), keep),
                        _mm_mullo_epi16(_mm_and_si128(_mm_srli_epi32(ag, 8), redBlue), a));
                    const __m128i out =
                        _mm_or_si128(_mm_srli_epi16(blendRb, 8), _mm_and_si128(blendG, green));
                    _mm_storeu_si128(words, _mm_or_si128(_mm_and_si128(inside, out),
                                                         _mm_andnot_si128(inside, d)));
                }
            }
            u = _mm_add_epi32(u, stepU);
            v = _mm_add_epi32(v, stepV);
            firstU += cu * Lanes;
            firstV += su * Lanes;
        }
        for (; x <= walk.x1; ++x) {
            BlendSpritePixel(image, static_cast<int32_t>(firstU), static_cast<int32_t>(firstV),
                             screen + x);
            firstU += cu;
            firstV += su;
        }
        rowU -= su;
        rowV += cu;
    }
}
#endif

#if PLIV_X86
// Both halves of each 32-bit lane hold the lane's low 16 bits.
PLIV_TARGET_AVX2 inline __m256i BothHalves(__m256i w) {
    return _mm256_or_si256(w, _mm256_slli_epi32(w, 16));
}

// The bilinear sum of four taps' channels, one channel a 16-bit lane: across
// each row of taps, then between the rows.
PLIV_TARGET_AVX2 inline __m256i FilterLanes(__m256i fx, __m256i fy, __m256i gx, __m256i gy,
                                            __m256i t00, __m256i t10, __m256i t01, __m256i t11) {
    const __m256i top = _mm256_add_epi16(_mm256_mullo_epi16(t00, gx), _mm256_mullo_epi16(t10, fx));
    const __m256i bottom =
        _mm256_add_epi16(_mm256_mullo_epi16(t01, gx), _mm256_mullo_epi16(t11, fx));
    return _mm256_add_epi16(_mm256_mullo_epi16(top, gy), _mm256_mullo_epi16(bottom, fy));
}

// The taps at `index` and `index` + 1 of the eight lanes that `inside`
// selects, fetched as four 64-bit pairs a gather, half the elements of
// gathering them one by one; other lanes give zero.
PLIV_TARGET_AVX2 inline void GatherTapPairs(const PackedPixel* row, __m256i index, __m256i inside,
                                            __m256i& left, __m256i& right) {
    const long long* pairs = reinterpret_cast<const long long*>(row);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i low =
        _mm256_mask_i32gather_epi64(zero, pairs, _mm256_castsi256_si128(index),
                                    _mm256_cvtepi32_epi64(_mm256_castsi256_si128(inside)), 4);
    const __m256i high =
        _mm256_mask_i32gather_epi64(zero, pairs, _mm256_extracti128_si256(index, 1),
                                    _mm256_cvtepi32_epi64(_mm256_extracti128_si256(inside, 1)), 4);
    // Each pair's left tap to the lower half, its right tap to the upper.
    const __m256i split = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const __m256i lowSplit = _mm256_permutevar8x32_epi32(low, split);
    const __m256i highSplit = _mm256_permutevar8x32_epi32(high, split);
    left = _mm256_permute2x128_si256(lowSplit, highSplit, 0x20);
    right = _mm256_permute2x128_si256(lowSplit, highSplit, 0x31);
}

// Lane i of the two loaded rows a and b (i from 0 to 15).
PLIV_TARGET_AVX2 inline __m256i PickLanes(__m256i a, __m256i b, __m256i i) {
    return _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(a, i), _mm256_permutevar8x32_epi32(b, i),
                              _mm256_cmpgt_epi32(i, _mm256_set1_epi32(7)));
}

// The taps of eight pixels that all pass the source test and lie on one
// source row, picked out of sixteen words loaded from each of the two rows
// instead of gathered. Returns false, fetching nothing, when the eight
// pixels' taps span more than sixteen columns or the loads would pass the
// row's end.
PLIV_TARGET_AVX2 inline bool LoadLevelTaps(const PackedPixel* pixels, int32_t width, __m256i u,
                                           __m256i v, __m256i& p00, __m256i& p10, __m256i& p01,
                                           __m256i& p11) {
    const __m256i columns = _mm256_srli_epi32(u, 16);
    const int32_t first = _mm256_cvtsi256_si32(columns);
    const __m256i offsets = _mm256_sub_epi32(columns, _mm256_set1_epi32(first));
    if (_mm256_extract_epi32(offsets, 7) > 14 || first + 16 > width) {
        return false;
    }
    const PackedPixel* top =
        pixels + static_cast<size_t>(_mm256_cvtsi256_si32(v) >> 16) * static_cast<size_t>(width) +
        first;
    const __m256i* topWords = reinterpret_cast<const __m256i*>(top);
    const __m256i* bottomWords = reinterpret_cast<const __m256i*>(top + width);
    const __m256i top0 = _mm256_loadu_si256(topWords);
    const __m256i top1 = _mm256_loadu_si256(topWords + 1);
    const __m256i bottom0 = _mm256_loadu_si256(bottomWords);
    const __m256i bottom1 = _mm256_loadu_si256(bottomWords + 1);
    const __m256i next = _mm256_add_epi32(offsets, _mm256_set1_epi32(1));
    p00 = PickLanes(top0, top1, offsets);
    p10 = PickLanes(top0, top1, next);
    p01 = PickLanes(bottom0, bottom1, offsets);
    p11 = PickLanes(bottom0, bottom1, next);
    return true;
}

// Eight screen pixels a step, as the portable walk does them: the source test
// as one unsigned comparison per axis, the four taps gathered only for the
// pixels that pass it, and the filter and blend with each channel in a 16-bit
// lane, where no sum exceeds 255 × 256, so every bit is the packed
// arithmetic's. Pixels that fail the test are neither gathered nor written.
PLIV_TARGET_AVX2 void Avx2WalkSprite(const ImageSlot& image, const SpriteWalk& walk) {
    // The gathers take 32-bit indices, which every tap of a smaller image fits.
    if (static_cast<int64_t>(image.width) * image.height >= (int64_t{1} << 31) - image.width) {
        PortableWalkSprite(image, walk);
        return;
    }
    const __m256i signBit = _mm256_set1_epi32(INT32_MIN);
    const __m256i limitU = _mm256_set1_epi32(FlippedSourceLimit(image.width));
    const __m256i limitV = _mm256_set1_epi32(FlippedSourceLimit(image.height));
    const __m256i width = _mm256_set1_epi32(image.width);
    const __m256i redBlue = _mm256_set1_epi32(static_cast<int32_t>(RedBlueMask));
    const __m256i green = _mm256_set1_epi32(static_cast<int32_t>(GreenMask));
    const __m256i fifteen = _mm256_set1_epi32(15);
    const __m256i sixteen = _mm256_set1_epi16(16);
    const __m256i full = _mm256_set1_epi16(256);
    const __m256i alphaBits = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
    const __m256i allLanes = _mm256_set1_epi32(-1);
    // An unturned image stepping rightward: all eight pixels of a step read
    // the same two rows.
    const bool level = walk.su == 0 && static_cast<int32_t>(walk.cu) > 0;
    const PackedPixel* pixels = image.pixels;
    const __m256i laneSteps = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i laneU =
        _mm256_mullo_epi32(laneSteps, _mm256_set1_epi32(static_cast<int32_t>(walk.cu)));
    const __m256i laneV =
        _mm256_mullo_epi32(laneSteps, _mm256_set1_epi32(static_cast<int32_t>(walk.su)));
    const __m256i stepU = _mm256_set1_epi32(static_cast<int32_t>(walk.cu * 8));
    const __m256i stepV = _mm256_set1_epi32(static_cast<int32_t>(walk.su * 8));
    uint32_t rowU = walk.rowU;
    uint32_t rowV = walk.rowV;
    for (int32_t y = walk.y0; y <= walk.y1; ++y) {
        PackedPixel* screen = CompositionFrame + y * ScreenWidth;
        __m256i u = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(rowU)), laneU);
        __m256i v = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(rowV)), laneV);
        int32_t x = walk.x0;
        for (; x + 8 <= walk.x1 + 1; x += 8) {
            const __m256i inside =
                _mm256_and_si256(_mm256_cmpgt_epi32(limitU, _mm256_xor_si256(u, signBit)),
                                 _mm256_cmpgt_epi32(limitV, _mm256_xor_si256(v, signBit)));
            if (!_mm256_testz_si256(inside, inside)) {
                const __m256i index = _mm256_add_epi32(
                    _mm256_mullo_epi32(_mm256_srli_epi32(v, 16), width), _mm256_srli_epi32(u, 16));
                __m256i p00, p10, p01, p11;
                if (!level || !_mm256_testc_si256(inside, allLanes) ||
                    !LoadLevelTaps(pixels, image.width, u, v, p00, p10, p01, p11)) {
                    GatherTapPairs(pixels, index, inside, p00, p10);
                    GatherTapPairs(pixels + image.width, index, inside, p01, p11);
                }
                // Four transparent taps filter to alpha 0, which keeps the
                // screen colour and clears bits 24-31; most of a box is such.
                const __m256i anyAlpha =
                    _mm256_or_si256(_mm256_or_si256(p00, p10), _mm256_or_si256(p01, p11));
                if (_mm256_testz_si256(anyAlpha, alphaBits)) {
                    const __m256i d =
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(screen + x));
                    _mm256_maskstore_epi32(reinterpret_cast<int*>(screen + x), inside,
                                           _mm256_andnot_si256(alphaBits, d));
                    u = _mm256_add_epi32(u, stepU);
                    v = _mm256_add_epi32(v, stepV);
                    continue;
                }
                const __m256i fx = BothHalves(_mm256_and_si256(_mm256_srli_epi32(u, 12), fifteen));
                const __m256i fy = BothHalves(_mm256_and_si256(_mm256_srli_epi32(v, 12), fifteen));
                const __m256i gx = _mm256_sub_epi16(sixteen, fx);
                const __m256i gy = _mm256_sub_epi16(sixteen, fy);
                const __m256i rb = FilterLanes(
                    fx, fy, gx, gy, _mm256_and_si256(p00, redBlue), _mm256_and_si256(p10, redBlue),
                    _mm256_and_si256(p01, redBlue), _mm256_and_si256(p11, redBlue));
                const __m256i ag = FilterLanes(
                    fx, fy, gx, gy, _mm256_and_si256(_mm256_srli_epi32(p00, 8), redBlue),
                    _mm256_and_si256(_mm256_srli_epi32(p10, 8), redBlue),
                    _mm256_and_si256(_mm256_srli_epi32(p01, 8), redBlue),
                    _mm256_and_si256(_mm256_srli_epi32(p11, 8), redBlue));
                const __m256i a = BothHalves(_mm256_srli_epi32(ag, 24));
                const __m256i keep = _mm256_sub_epi16(full, a);
                const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(screen + x));
                const __m256i blendRb =
                    _mm256_add_epi16(_mm256_mullo_epi16(_mm256_and_si256(d, redBlue), keep),
                                     _mm256_mullo_epi16(_mm256_srli_epi16(rb, 8), a));
                const __m256i blendG = _mm256_add_epi16(
                    _mm256_mullo_epi16(_mm256_and_si256(_mm256_srli_epi32(d, 8), redBlue), keep),
                    _mm256_mullo_epi16(_mm256_and_si256(_mm256_srli_epi32(ag, 8), redBlue), a));
                const __m256i out =
                    _mm256_or_si256(_mm256_srli_epi16(blendRb, 8), _mm256_and_si256(blendG, green));
                _mm256_maskstore_epi32(reinterpret_cast<int*>(screen + x), inside, out);
            }
            u = _mm256_add_epi32(u, stepU);
            v = _mm256_add_epi32(v, stepV);
        }
        const uint32_t done = static_cast<uint32_t>(x - walk.x0);
        uint32_t tailU = rowU + done * walk.cu;
        uint32_t tailV = rowV + done * walk.su;
        for (; x <= walk.x1; ++x) {
            BlendSpritePixel(image, static_cast<int32_t>(tailU), static_cast<int32_t>(tailV),
                             screen + x);
            tailU += walk.cu;
            tailV += walk.su;
        }
        rowU -= walk.su;
        rowV += walk.cu;
    }
}
#endif

using SpriteWalkStep = void (*)(const ImageSlot& image, const SpriteWalk& walk);

#if PLIV_SSE2
constexpr SpriteWalkStep Sse2Walk = Sse2WalkSprite;
#else
constexpr SpriteWalkStep Sse2Walk = PortableWalkSprite;
#endif
#if PLIV_X86
constexpr SpriteWalkStep WalkPaths[VectorLevelCount] = {PortableWalkSprite, Sse2Walk,
                                                        Avx2WalkSprite, Avx2WalkSprite};
#else
constexpr SpriteWalkStep WalkPaths[VectorLevelCount] = {PortableWalkSprite, Sse2Walk, Sse2Walk,
                                                        Sse2Walk};
#endif

SpriteWalkStep WalkSprite = PathAtLevel(WalkPaths, StartupVectorLevel());

}  // namespace

SpriteBox ComputeSpriteBox(const ImageSlot& image, int32_t anchorX, int32_t anchorY, int32_t pivotX,
                           int32_t pivotY, float scale, float angle) {
    constexpr SpriteBox NoBox = {0, -1, 0, -1};
    // Nothing sensible can be drawn from a non-positive or non-finite scale,
    // a non-finite angle, a scale so small that the steps leave 16.16, or an
    // empty slot; such calls draw nothing.
    if (!(scale > 0.0f) || !std::isfinite(scale) || !std::isfinite(angle) ||
        image.pixels == nullptr) {
        return NoBox;
    }
    const double k = 1.0 / static_cast<double>(scale);
    const double c = ComputeCosine(static_cast<double>(angle));
    const double s = ComputeSine(static_cast<double>(angle));
    if (k * 65536.0 >= 2147483648.0) {
        return NoBox;
    }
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
        return NoBox;
    }
    return {static_cast<int32_t>(minX), static_cast<int32_t>(maxX), static_cast<int32_t>(minY),
            static_cast<int32_t>(maxY)};
}

void DrawSprite(int32_t slot, int32_t anchorX, int32_t anchorY, int32_t pivotX, int32_t pivotY,
                float scale, float angle) {
    // A copy, so that the frame writes cannot alias the slot's fields and the
    // loop keeps them in registers.
    const ImageSlot image = ImageSlotTable[slot];
    const SpriteBox box = ComputeSpriteBox(image, anchorX, anchorY, pivotX, pivotY, scale, angle);
    if (box.x0 > box.x1 || box.y0 > box.y1) {
        return;
    }
    const SpriteSteps steps = ComputeSpriteSteps(scale, angle);
    const uint32_t cu = static_cast<uint32_t>(steps.cu);
    const uint32_t su = static_cast<uint32_t>(steps.su);
    // Source positions in 16.16, stepped modulo 2^32 and read as signed.
    const uint32_t dx = static_cast<uint32_t>(box.x0) - static_cast<uint32_t>(anchorX);
    const uint32_t dy = static_cast<uint32_t>(box.y0) - static_cast<uint32_t>(anchorY);
    const uint32_t rowU = (static_cast<uint32_t>(pivotX) << 16) + dx * cu - dy * su;
    const uint32_t rowV = (static_cast<uint32_t>(pivotY) << 16) + dy * cu + dx * su;
    WalkSprite(image, {box.x0, box.x1, box.y0, box.y1, rowU, rowV, cu, su});
}

void ChooseSpritePaths(VectorLevel level) {
    WalkSprite = PathAtLevel(WalkPaths, level);
}
