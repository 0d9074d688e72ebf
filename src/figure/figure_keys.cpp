// The figure's keys: the projection of a slice's points to keys and the spread
// of the keys over the splats, with a path for each vector level.
#include "figure/figure_keys.h"

#include <algorithm>
#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

alignas(64) uint64_t NearestKeys[(KeyRowsAbove + ScreenHeight) * ScreenWidth];

namespace {

// A shade's grey: the shade in each of the blue, green and red bytes.
constexpr uint32_t GreyOfShade = 0x010101u;
static_assert(DepthCleared < KeyDepthMin, "no point's key is a cleared depth");

bool PortableProjectSliceKeys(int32_t l, const SlicePlace& place, const LimbTurn& turn,
                              uint8_t shadeFlip, int32_t firstOrder, SliceKeys& keys) {
    const int32_t count = SliceCount[l];
    int32_t top = ScreenHeight, bottom = -1, left = ScreenWidth, right = -1;
    for (int32_t k = 0; k < count; ++k) {
        const auto [row, column, depth] = ProjectPoint(l, k, place, turn);
        if (static_cast<uint64_t>(row) > SplatRowMax ||
            static_cast<uint64_t>(column) > SplatColumnMax || depth < KeyDepthMin ||
            depth > KeyDepthMax) {
            return false;
        }
        const int32_t r = static_cast<int32_t>(row);
        const int32_t c = static_cast<int32_t>(column);
        keys.base[k] = static_cast<uint32_t>(r * ScreenWidth + c);
        keys.key[k] =
            PointKey(static_cast<int32_t>(depth), firstOrder + k,
                     static_cast<uint8_t>(static_cast<uint8_t>(SliceShade[l][k]) ^ shadeFlip));
        top = std::min(top, r);
        bottom = std::max(bottom, r);
        left = std::min(left, c);
        right = std::max(right, c);
    }
    keys.count = count;
    keys.top = top;
    keys.bottom = bottom;
    keys.left = left;
    keys.right = right;
    return true;
}

// The splat reaches two pixels right in its first three rows and one in its
// fourth, so a pixel's key is the greatest of: the four rows' keys at its
// column and the one left of it, and the upper three rows' two left of it.
inline void PortableSpreadKeyRow(int32_t row, int32_t left, int32_t right) {
    const uint64_t* rows[3] = {KeyRow(row), KeyRow(row - 1), KeyRow(row - 2)};
    uint64_t* oldest = KeyRow(row - 3);
    uint64_t threeLeft = 0, threeLeftLeft = 0, fourLeft = 0;
    for (int32_t x = left; x <= right; ++x) {
        const uint64_t three = std::max({rows[0][x], rows[1][x], rows[2][x]});
        const uint64_t four = std::max(three, oldest[x]);
        oldest[x] = 0;
        const uint64_t key = std::max({four, fourLeft, threeLeftLeft});
        threeLeftLeft = threeLeft;
        threeLeft = three;
        fourLeft = four;
        const int32_t p = row * ScreenWidth + x;
        const uint8_t shade = KeyShade(key);
        DepthBuffer[p] = KeyDepth(key);
        ShadeBuffer[p] = shade;
        if (shade != 0) {
            CompositionFrame[p] = shade * GreyOfShade;
        }
    }
}

void PortableSpreadKeys(const RowSpans rows[ScreenHeight], int32_t top, int32_t bottom) {
    for (int32_t r = top; r <= bottom; ++r) {
        for (const RowSpan& span : {rows[r].first, rows[r].second}) {
            if (span.left <= span.right) {
                PortableSpreadKeyRow(r, span.left, span.right);
            }
        }
    }
}

// The vector projections compute in 32-bit lanes, which give the 64-bit
// arithmetic's values while the slice keeps within these bounds: the table
// values at most 2^16 in size, the across values below 2^13, the place's
// horizontal below 2^13 (so a point's horizontal is below 2^14) and its
// vertical below 2^14, and the side values below 2^14. Each product is then
// below 2^30 and each sum of two below 2^31; and the 16-bit lanes of the
// SSE2 path hold four times an across value, a point's vertical and
// horizontal, its side, and its screen row and its column before the scale.
constexpr int32_t TableLimit = 65536;
constexpr int32_t AcrossLimit = 1 << 13;
constexpr int32_t HorizontalLimit = 1 << 13;
constexpr int32_t VerticalLimit = 1 << 14;
constexpr int32_t SideLimit = 1 << 14;

// Whether the slice's and the turn's factors keep within those bounds; the
// points' own values are tested lane by lane.
bool FitsLaneArithmetic(const SlicePlace& place, const LimbTurn& turn) {
    const auto within = [](int64_t value, int64_t limit) {
        return value > -limit && value < limit;
    };
    return within(place.cosH, TableLimit + 1) && within(place.sinH, TableLimit + 1) &&
           within(turn.sinTurn, TableLimit + 1) && within(turn.cosTurn, TableLimit + 1) &&
           within(turn.sideToColumn, TableLimit + 1) && within(turn.sideToDepth, TableLimit + 1) &&
           within(place.yi, HorizontalLimit) && within(place.xi, VerticalLimit);
}

// Whether a slice's base pixels all have their splats wholly inside.
bool KeysInside(const SliceKeys& keys) {
    return keys.top >= 0 && keys.bottom <= SplatRowMax && keys.left >= 0 &&
           keys.right <= SplatColumnMax;
}

// The high word of every key but 0.
constexpr int32_t KeyExponentHigh = static_cast<int32_t>(KeyExponent >> 32);
// A key's biased depth ends the low word's bits and begins the high word's.
constexpr int32_t KeyDepthHighShift = 32 - KeyDepthShift;

#if PLIV_SSE2
constexpr int32_t SignBit = INT32_MIN;

// Two 16-bit values, low and high, in each 32-bit lane: one side of
// _mm_madd_epi16, SSE2's only multiply of signed 32-bit results.
inline __m128i Sse2Pair(int64_t low, int64_t high) {
    return _mm_set1_epi32(
        static_cast<int32_t>(static_cast<uint16_t>(low) | static_cast<uint32_t>(high) << 16));
}

// The lanes' low 16 bits as the low of a pair, `high`'s low 16 bits as its high.
inline __m128i Sse2PairLanes(__m128i low, __m128i high) {
    return _mm_or_si128(_mm_and_si128(low, _mm_set1_epi32(0xFFFF)), _mm_slli_epi32(high, 16));
}

// Four of a slice's values from the k-th; past its last point, its first
// point's, so that every lane holds a point.
inline __m128i Sse2LoadPoints(const int32_t* values, int32_t k, int32_t count) {
    if (count - k >= 4) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + k));
    }
    int32_t last[4] = {values[0], values[0], values[0], values[0]};
    std::memcpy(last, values + k, static_cast<size_t>(count - k) * sizeof(int32_t));
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(last));
}

// The least or the greatest of each half's four 16-bit lanes, in its first.
template <__m128i (*Pick)(__m128i, __m128i)>
inline __m128i Sse2PickInHalves(__m128i lanes) {
    lanes = Pick(lanes, _mm_shufflehi_epi16(_mm_shufflelo_epi16(lanes, _MM_SHUFFLE(2, 3, 0, 1)),
                                            _MM_SHUFFLE(2, 3, 0, 1)));
    return Pick(lanes, _mm_shufflehi_epi16(_mm_shufflelo_epi16(lanes, _MM_SHUFFLE(1, 0, 3, 2)),
                                           _MM_SHUFFLE(1, 0, 3, 2)));
}
inline __m128i Sse2Least(__m128i a, __m128i b) {
    return _mm_min_epi16(a, b);
}
inline __m128i Sse2Greatest(__m128i a, __m128i b) {
    return _mm_max_epi16(a, b);
}

// PortableProjectSliceKeys with four points a step. Each product is one
// _mm_madd_epi16: b × c as (4b, b) by (c >> 2, c & 3), and c × P + d × side
// as (P, side) by the high bytes of c and d, shifted, plus (P, side) by their
// low bytes. The points' across and side values and their rows and columns
// are kept within bounds as 16-bit lanes, which saturate where a value
// doesn't fit, so that it falls outside them too.
bool Sse2ProjectSliceKeys(int32_t l, const SlicePlace& place, const LimbTurn& turn,
                          uint8_t shadeFlip, int32_t firstOrder, SliceKeys& keys) {
    const int32_t count = SliceCount[l];
    keys.count = count;
    if (count == 0) {
        return true;
    }
    if (!FitsLaneArithmetic(place, turn)) {
        return false;
    }
    const __m128i xi = _mm_set1_epi32(place.xi);
    const __m128i yi = _mm_set1_epi32(place.yi);
    const __m128i bySin = Sse2Pair(place.sinH >> 2, place.sinH & 3);
    const __m128i byCos = Sse2Pair(place.cosH >> 2, place.cosH & 3);
    const int64_t sideFromDepth = -turn.sideToDepth;
    const __m128i columnHigh = Sse2Pair(turn.sinTurn >> 8, turn.sideToColumn >> 8);
    const __m128i columnLow = Sse2Pair(turn.sinTurn & 0xFF, turn.sideToColumn & 0xFF);
    const __m128i depthHigh = Sse2Pair(turn.cosTurn >> 8, sideFromDepth >> 8);
    const __m128i depthLow = Sse2Pair(turn.cosTurn & 0xFF, sideFromDepth & 0xFF);
    const __m128i scale = Sse2Pair(ProjectionScale, 0);
    const __m128i width = Sse2Pair(ScreenWidth, 0);
    const __m128i flip = _mm_set1_epi32(shadeFlip);
    const __m128i lowByte = _mm_set1_epi32(0xFF);
    __m128i order = _mm_slli_epi32(
        _mm_sub_epi32(_mm_set1_epi32(KeyOrderTop - firstOrder), _mm_setr_epi32(0, 1, 2, 3)),
        KeyShadeBits);
    // Across values in the low half's lanes, sides in the high; rows, then columns.
    __m128i valuesLeast = _mm_set1_epi16(INT16_MAX);
    __m128i valuesMost = _mm_set1_epi16(INT16_MIN);
    __m128i placesLeast = _mm_set1_epi16(INT16_MAX);
    __m128i placesMost = _mm_set1_epi16(INT16_MIN);
    __m128i depthOutside = _mm_setzero_si128();
    for (int32_t k = 0; k < count; k += 4) {
        const __m128i side = Sse2LoadPoints(SliceSide[l], k, count);
        const __m128i b = Sse2LoadPoints(SliceAcross[l], k, count);
        const __m128i grey = Sse2LoadPoints(SliceShade[l], k, count);
        const __m128i values = _mm_packs_epi32(b, side);
        valuesLeast = _mm_min_epi16(valuesLeast, values);
        valuesMost = _mm_max_epi16(valuesMost, values);
        const __m128i acrossPairs = Sse2PairLanes(_mm_slli_epi32(b, 2), b);
        const __m128i vertical = _mm_add_epi32(
            xi, _mm_srai_epi32(
                    _mm_sub_epi32(_mm_setzero_si128(), _mm_madd_epi16(acrossPairs, bySin)), 16));
        const __m128i horizontal =
            _mm_add_epi32(yi, _mm_srai_epi32(_mm_madd_epi16(acrossPairs, byCos), 16));
        const __m128i row =
            _mm_add_epi32(_mm_srai_epi32(_mm_madd_epi16(vertical, scale), ProjectionShift),
                          _mm_set1_epi32(PivotRow));
        const __m128i turned = Sse2PairLanes(horizontal, side);
        const __m128i columnTurned =
            _mm_add_epi32(_mm_slli_epi32(_mm_madd_epi16(turned, columnHigh), 8),
                          _mm_madd_epi16(turned, columnLow));
        const __m128i column =
            _mm_add_epi32(_mm_srai_epi32(_mm_madd_epi16(_mm_srai_epi32(columnTurned, 16), scale),
                                         ProjectionShift),
                          _mm_set1_epi32(PivotColumn));
        const __m128i places = _mm_packs_epi32(row, column);
        placesLeast = _mm_min_epi16(placesLeast, places);
        placesMost = _mm_max_epi16(placesMost, places);
        const __m128i biased =
            _mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(_mm_madd_epi16(turned, depthHigh), 8),
                                        _mm_madd_epi16(turned, depthLow)),
                          _mm_set1_epi32(KeyDepthBias));
        // Outside where biased - 1, unsigned, passes KeyDepthMask - 1.
        depthOutside = _mm_or_si128(
            depthOutside, _mm_cmpgt_epi32(_mm_xor_si128(_mm_sub_epi32(biased, _mm_set1_epi32(1)),
                                                        _mm_set1_epi32(SignBit)),
                                          _mm_set1_epi32((KeyDepthMask - 1) ^ SignBit)));
        const __m128i base = _mm_add_epi32(_mm_madd_epi16(row, width), column);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(keys.base + k), base);
        const __m128i shade = _mm_xor_si128(_mm_and_si128(grey, lowByte), flip);
        const __m128i low =
            _mm_or_si128(_mm_or_si128(_mm_slli_epi32(biased, KeyDepthShift), order), shade);
        const __m128i high = _mm_or_si128(_mm_srli_epi32(biased, KeyDepthHighShift),
                                          _mm_set1_epi32(KeyExponentHigh));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(keys.key + k), _mm_unpacklo_epi32(low, high));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(keys.key + k + 2),
                         _mm_unpackhi_epi32(low, high));
        order = _mm_sub_epi32(order, _mm_set1_epi32(4 << KeyShadeBits));
    }
    valuesLeast = Sse2PickInHalves<Sse2Least>(valuesLeast);
    valuesMost = Sse2PickInHalves<Sse2Greatest>(valuesMost);
    placesLeast = Sse2PickInHalves<Sse2Least>(placesLeast);
    placesMost = Sse2PickInHalves<Sse2Greatest>(placesMost);
    const auto lane = [](__m128i lanes, int32_t half) {
        return static_cast<int16_t>(half == 0 ? _mm_extract_epi16(lanes, 0)
                                              : _mm_extract_epi16(lanes, 4));
    };
    keys.top = lane(placesLeast, 0);
    keys.bottom = lane(placesMost, 0);
    keys.left = lane(placesLeast, 1);
    keys.right = lane(placesMost, 1);
    return _mm_movemask_epi8(depthOutside) == 0 && lane(valuesLeast, 0) > -AcrossLimit &&
           lane(valuesMost, 0) < AcrossLimit && lane(valuesLeast, 1) > -SideLimit &&
           lane(valuesMost, 1) < SideLimit && KeysInside(keys);
}

// Four pixels' keys, the first two in `low`, set in the buffers and the frame.
inline void Sse2WriteFour(int32_t p, __m128i low, __m128i high) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i biased = _mm_and_si128(
        _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(_mm_srli_epi64(low, KeyDepthShift)),
                                        _mm_castsi128_ps(_mm_srli_epi64(high, KeyDepthShift)),
                                        _MM_SHUFFLE(2, 0, 2, 0))),
        _mm_set1_epi32(KeyDepthMask));
    // A biased depth of 0 is no point: the cleared depth.
    const __m128i depth = _mm_add_epi32(
        _mm_sub_epi32(biased, _mm_set1_epi32(KeyDepthBias)),
        _mm_and_si128(_mm_cmpeq_epi32(biased, zero), _mm_set1_epi32(DepthCleared + KeyDepthBias)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(DepthBuffer + p), depth);
    const __m128i shades =
        _mm_and_si128(_mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(low), _mm_castsi128_ps(high),
                                                      _MM_SHUFFLE(2, 0, 2, 0))),
                      _mm_set1_epi32(0xFF));
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(shades, shades), zero);
    const int32_t shadeBytes = _mm_cvtsi128_si32(bytes);
    std::memcpy(ShadeBuffer + p, &shadeBytes, sizeof shadeBytes);
    const __m128i grey =
        _mm_or_si128(_mm_or_si128(shades, _mm_slli_epi32(shades, 8)), _mm_slli_epi32(shades, 16));
    const __m128i clear = _mm_cmpeq_epi32(shades, zero);
    __m128i* pixels = reinterpret_cast<__m128i*>(CompositionFrame + p);
    _mm_storeu_si128(pixels, _mm_or_si128(_mm_and_si128(clear, _mm_loadu_si128(pixels)),
                                          _mm_andnot_si128(clear, grey)));
}

// PortableSpreadKeyRow four pixels a step, two keys to a vector, compared as
// doubles: SSE2 has no comparison of 64-bit integers.
inline void Sse2SpreadKeyRow(int32_t row, int32_t left, int32_t right) {
    constexpr int32_t Step = 4;
    const double* rows[3] = {reinterpret_cast<const double*>(KeyRow(row)),
                             reinterpret_cast<const double*>(KeyRow(row - 1)),
                             reinterpret_cast<const double*>(KeyRow(row - 2))};
    double* oldest = reinterpret_cast<double*>(KeyRow(row - 3));
    // The keys of the two columns before this step's.
    __m128d threeBefore = _mm_setzero_pd();
    __m128d fourBefore = _mm_setzero_pd();
    for (int32_t x = left & ~(Step - 1); x <= right; x += Step) {
        __m128d three[2], four[2];
        for (int32_t half = 0; half < 2; ++half) {
            const int32_t i = x + 2 * half;
            three[half] = _mm_max_pd(_mm_max_pd(_mm_load_pd(rows[0] + i), _mm_load_pd(rows[1] + i)),
                                     _mm_load_pd(rows[2] + i));
            four[half] = _mm_max_pd(three[half], _mm_load_pd(oldest + i));
            _mm_store_pd(oldest + i, _mm_setzero_pd());
        }
        const __m128d low =
            _mm_max_pd(_mm_max_pd(four[0], _mm_shuffle_pd(fourBefore, four[0], 1)), threeBefore);
        const __m128d high =
            _mm_max_pd(_mm_max_pd(four[1], _mm_shuffle_pd(four[0], four[1], 1)), three[0]);
        threeBefore = three[1];
        fourBefore = four[1];
        Sse2WriteFour(row * ScreenWidth + x, _mm_castpd_si128(low), _mm_castpd_si128(high));
    }
}

void Sse2SpreadKeys(const RowSpans rows[ScreenHeight], int32_t top, int32_t bottom) {
    for (int32_t r = top; r <= bottom; ++r) {
        for (const RowSpan& span : {rows[r].first, rows[r].second}) {
            if (span.left <= span.right) {
                Sse2SpreadKeyRow(r, span.left, span.right);
            }
        }
    }
}
#endif

#if PLIV_X86
// Lanes strictly between -limit and limit.
PLIV_TARGET_AVX2 inline __m256i Avx2Within(__m256i value, int32_t limit) {
    return _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(limit), value),
                            _mm256_cmpgt_epi32(value, _mm256_set1_epi32(-limit)));
}

// Lanes whose unsigned value is at most `limit`.
PLIV_TARGET_AVX2 inline __m256i Avx2AtMost(__m256i value, int32_t limit) {
    return _mm256_cmpeq_epi32(_mm256_min_epu32(value, _mm256_set1_epi32(limit)), value);
}

// The compiler would multiply by a constant such as the scale or the frame's
// width with shifts and adds, more steps than the one multiply; it can't see
// into these.
PLIV_TARGET_AVX2 inline __m256i OpaqueLanes(int32_t value) {
    __m256i lanes = _mm256_set1_epi32(value);
    asm("" : "+x"(lanes));
    return lanes;
}

// The least or the greatest of the eight lanes, by halving.
template <__m256i (*Pick)(__m256i, __m256i)>
PLIV_TARGET_AVX2 inline int32_t PickLane(__m256i lanes) {
    lanes = Pick(lanes, _mm256_permute2x128_si256(lanes, lanes, 1));
    lanes = Pick(lanes, _mm256_shuffle_epi32(lanes, _MM_SHUFFLE(1, 0, 3, 2)));
    lanes = Pick(lanes, _mm256_shuffle_epi32(lanes, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm256_cvtsi256_si32(lanes);
}
PLIV_TARGET_AVX2 inline __m256i LeastLanes(__m256i a, __m256i b) {
    return _mm256_min_epi32(a, b);
}
PLIV_TARGET_AVX2 inline __m256i GreatestLanes(__m256i a, __m256i b) {
    return _mm256_max_epi32(a, b);
}

// Eight of a slice's values from the k-th; past its last point, its first
// point's, so that every lane holds a point.
PLIV_TARGET_AVX2 inline __m256i Avx2LoadPoints(const int32_t* values, int32_t k, int32_t count) {
    if (count - k >= 8) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + k));
    }
    const __m256i present =
        _mm256_cmpgt_epi32(_mm256_set1_epi32(count - k), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    return _mm256_blendv_epi8(_mm256_set1_epi32(values[0]),
                              _mm256_maskload_epi32(values + k, present), present);
}

// PortableProjectSliceKeys with eight points a step.
PLIV_TARGET_AVX2 bool Avx2ProjectSliceKeys(int32_t l, const SlicePlace& place, const LimbTurn& turn,
                                           uint8_t shadeFlip, int32_t firstOrder, SliceKeys& keys) {
    const int32_t count = SliceCount[l];
    keys.count = count;
    if (count == 0) {
        return true;
    }
    if (!FitsLaneArithmetic(place, turn)) {
        return false;
    }
    const __m256i xi = _mm256_set1_epi32(place.xi);
    const __m256i yi = _mm256_set1_epi32(place.yi);
    const __m256i cosH = _mm256_set1_epi32(place.cosH);
    const __m256i sinH = _mm256_set1_epi32(place.sinH);
    const __m256i sinTurn = _mm256_set1_epi32(static_cast<int32_t>(turn.sinTurn));
    const __m256i cosTurn = _mm256_set1_epi32(static_cast<int32_t>(turn.cosTurn));
    const __m256i sideToColumn = _mm256_set1_epi32(static_cast<int32_t>(turn.sideToColumn));
    const __m256i sideToDepth = _mm256_set1_epi32(static_cast<int32_t>(turn.sideToDepth));
    const __m256i scale = OpaqueLanes(static_cast<int32_t>(ProjectionScale));
    const __m256i width = OpaqueLanes(ScreenWidth);
    const __m256i flip = _mm256_set1_epi32(shadeFlip);
    __m256i order = _mm256_slli_epi32(_mm256_sub_epi32(_mm256_set1_epi32(KeyOrderTop - firstOrder),
                                                       _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)),
                                      KeyShadeBits);
    __m256i top = _mm256_set1_epi32(ScreenHeight);
    __m256i bottom = _mm256_set1_epi32(-1);
    __m256i left = _mm256_set1_epi32(ScreenWidth);
    __m256i right = _mm256_set1_epi32(-1);
    __m256i fitting = _mm256_set1_epi32(-1);
    for (int32_t k = 0; k < count; k += 8) {
        const __m256i side = Avx2LoadPoints(SliceSide[l], k, count);
        const __m256i b = Avx2LoadPoints(SliceAcross[l], k, count);
        const __m256i grey = Avx2LoadPoints(SliceShade[l], k, count);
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
        const __m256i biased =
            _mm256_add_epi32(_mm256_sub_epi32(_mm256_mullo_epi32(cosTurn, horizontal),
                                              _mm256_mullo_epi32(sideToDepth, side)),
                             _mm256_set1_epi32(KeyDepthBias));
        fitting = _mm256_and_si256(
            fitting,
            _mm256_and_si256(
                _mm256_and_si256(Avx2Within(side, SideLimit), Avx2Within(b, AcrossLimit)),
                Avx2AtMost(_mm256_sub_epi32(biased, _mm256_set1_epi32(1)), KeyDepthMask - 1)));
        const __m256i base = _mm256_add_epi32(_mm256_mullo_epi32(row, width), column);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(keys.base + k), base);
        const __m256i shade =
            _mm256_xor_si256(_mm256_and_si256(grey, _mm256_set1_epi32(0xFF)), flip);
        const __m256i low = _mm256_or_si256(
            _mm256_or_si256(_mm256_slli_epi32(biased, KeyDepthShift), order), shade);
        const __m256i high = _mm256_or_si256(_mm256_srli_epi32(biased, KeyDepthHighShift),
                                             _mm256_set1_epi32(KeyExponentHigh));
        // Interleaved within each half, then the halves' quarters put in order.
        const __m256i first = _mm256_unpacklo_epi32(low, high);
        const __m256i second = _mm256_unpackhi_epi32(low, high);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(keys.key + k),
                            _mm256_permute2x128_si256(first, second, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(keys.key + k + 4),
                            _mm256_permute2x128_si256(first, second, 0x31));
        top = _mm256_min_epi32(top, row);
        bottom = _mm256_max_epi32(bottom, row);
        left = _mm256_min_epi32(left, column);
        right = _mm256_max_epi32(right, column);
        order = _mm256_sub_epi32(order, _mm256_set1_epi32(8 << KeyShadeBits));
    }
    keys.top = PickLane<LeastLanes>(top);
    keys.bottom = PickLane<GreatestLanes>(bottom);
    keys.left = PickLane<LeastLanes>(left);
    keys.right = PickLane<GreatestLanes>(right);
    return _mm256_testc_si256(fitting, _mm256_set1_epi32(-1)) && KeysInside(keys);
}

// The bytes that make each 32-bit lane's low byte a grey: it in the three
// colour bytes, zero in the fourth.
PLIV_TARGET_AVX2 inline __m256i Avx2GreyBytes() {
    return _mm256_setr_epi8(0, 0, 0, -1, 4, 4, 4, -1, 8, 8, 8, -1, 12, 12, 12, -1, 0, 0, 0, -1, 4,
                            4, 4, -1, 8, 8, 8, -1, 12, 12, 12, -1);
}

// The low words of a's and b's 64-bit lanes, in order: picked within each
// half, then the halves' quarters put in order.
PLIV_TARGET_AVX2 inline __m256i Avx2LowWords(__m256i a, __m256i b) {
    const __m256 picked =
        _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(2, 0, 2, 0));
    return _mm256_permute4x64_epi64(_mm256_castps_si256(picked), _MM_SHUFFLE(3, 1, 2, 0));
}

// Keys one and two columns left: the last of the keys before, then these.
PLIV_TARGET_AVX2 inline __m256d Avx2TwoLeft(__m256d before, __m256d keys) {
    return _mm256_permute2f128_pd(before, keys, 0x21);
}
PLIV_TARGET_AVX2 inline __m256d Avx2OneLeft(__m256d before, __m256d keys) {
    return _mm256_shuffle_pd(Avx2TwoLeft(before, keys), keys, 0b0101);
}

// Eight pixels' keys, the first four in `low`, set in the buffers and the frame.
PLIV_TARGET_AVX2 inline void Avx2WriteEight(int32_t p, __m256i low, __m256i high) {
    const __m256i biased = _mm256_and_si256(
        Avx2LowWords(_mm256_srli_epi64(low, KeyDepthShift), _mm256_srli_epi64(high, KeyDepthShift)),
        _mm256_set1_epi32(KeyDepthMask));
    const __m256i depth =
        _mm256_add_epi32(_mm256_sub_epi32(biased, _mm256_set1_epi32(KeyDepthBias)),
                         _mm256_and_si256(_mm256_cmpeq_epi32(biased, _mm256_setzero_si256()),
                                          _mm256_set1_epi32(DepthCleared + KeyDepthBias)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(DepthBuffer + p), depth);
    const __m256i shades = _mm256_and_si256(Avx2LowWords(low, high), _mm256_set1_epi32(0xFF));
    // Each half's four shade bytes to its first word, then the two words together.
    const __m256i packed = _mm256_shuffle_epi8(
        shades, _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4,
                                 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
    const __m256i together =
        _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 4, 0, 0, 0, 0, 0, 0));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(ShadeBuffer + p), _mm256_castsi256_si128(together));
    __m256i* pixels = reinterpret_cast<__m256i*>(CompositionFrame + p);
    const __m256i clear = _mm256_cmpeq_epi32(shades, _mm256_setzero_si256());
    _mm256_storeu_si256(pixels, _mm256_blendv_epi8(_mm256_shuffle_epi8(shades, Avx2GreyBytes()),
                                                   _mm256_loadu_si256(pixels), clear));
}

// PortableSpreadKeyRow eight pixels a step, four keys to a vector, compared
// as doubles: AVX2 has no maximum of 64-bit integers.
PLIV_TARGET_AVX2 inline void Avx2SpreadKeyRow(int32_t row, int32_t left, int32_t right) {
    constexpr int32_t Step = 8;
    const double* rows[3] = {reinterpret_cast<const double*>(KeyRow(row)),
                             reinterpret_cast<const double*>(KeyRow(row - 1)),
                             reinterpret_cast<const double*>(KeyRow(row - 2))};
    double* oldest = reinterpret_cast<double*>(KeyRow(row - 3));
    __m256d threeBefore = _mm256_setzero_pd();
    __m256d fourBefore = _mm256_setzero_pd();
    for (int32_t x = left & ~(Step - 1); x <= right; x += Step) {
        __m256d three[2], four[2];
        for (int32_t half = 0; half < 2; ++half) {
            const int32_t i = x + 4 * half;
            three[half] = _mm256_max_pd(
                _mm256_max_pd(_mm256_load_pd(rows[0] + i), _mm256_load_pd(rows[1] + i)),
                _mm256_load_pd(rows[2] + i));
            four[half] = _mm256_max_pd(three[half], _mm256_load_pd(oldest + i));
            _mm256_store_pd(oldest + i, _mm256_setzero_pd());
        }
        const __m256d low = _mm256_max_pd(_mm256_max_pd(four[0], Avx2OneLeft(fourBefore, four[0])),
                                          Avx2TwoLeft(threeBefore, three[0]));
        const __m256d high = _mm256_max_pd(_mm256_max_pd(four[1], Avx2OneLeft(four[0], four[1])),
                                           Avx2TwoLeft(three[0], three[1]));
        threeBefore = three[1];
        fourBefore = four[1];
        Avx2WriteEight(row * ScreenWidth + x, _mm256_castpd_si256(low), _mm256_castpd_si256(high));
    }
}

PLIV_TARGET_AVX2 void Avx2SpreadKeys(const RowSpans rows[ScreenHeight], int32_t top,
                                     int32_t bottom) {
    for (int32_t r = top; r <= bottom; ++r) {
        for (const RowSpan& span : {rows[r].first, rows[r].second}) {
            if (span.left <= span.right) {
                Avx2SpreadKeyRow(r, span.left, span.right);
            }
        }
    }
}

// The masked forms: GCC's unmasked ones start from an undefined register,
// which its own warnings then flag.
constexpr __mmask16 EveryWord = 0xFFFF;
constexpr __mmask8 EveryKey = 0xFF;
PLIV_TARGET_AVX512 inline __m512i WordsLeft(__m512i x, unsigned int n) {
    return _mm512_maskz_slli_epi32(EveryWord, x, n);
}
PLIV_TARGET_AVX512 inline __m512i WordsRight(__m512i x, unsigned int n) {
    return _mm512_maskz_srli_epi32(EveryWord, x, n);
}
PLIV_TARGET_AVX512 inline __m512i WordsRightSigned(__m512i x, unsigned int n) {
    return _mm512_maskz_srai_epi32(EveryWord, x, n);
}
PLIV_TARGET_AVX512 inline __m512i WordsLeast(__m512i a, __m512i b) {
    return _mm512_maskz_min_epi32(EveryWord, a, b);
}
PLIV_TARGET_AVX512 inline __m512i WordsMost(__m512i a, __m512i b) {
    return _mm512_maskz_max_epi32(EveryWord, a, b);
}
PLIV_TARGET_AVX512 inline __m512i KeysRight(__m512i x, unsigned int n) {
    return _mm512_maskz_srli_epi64(EveryKey, x, n);
}
PLIV_TARGET_AVX512 inline __m512i NearerKeys(__m512i a, __m512i b) {
    return _mm512_maskz_max_epu64(EveryKey, a, b);
}
// The keys `columns` to the left: the last of the keys before, then these.
template <int Columns>
PLIV_TARGET_AVX512 inline __m512i KeysLeft(__m512i before, __m512i keys) {
    return _mm512_maskz_alignr_epi64(EveryKey, keys, before, 8 - Columns);
}
// As OpaqueLanes.
PLIV_TARGET_AVX512 inline __m512i OpaqueWords(int32_t value) {
    __m512i words = _mm512_set1_epi32(value);
    asm("" : "+v"(words));
    return words;
}

// The least or the greatest of the sixteen words, by halving.
template <__m512i (*Pick)(__m512i, __m512i)>
PLIV_TARGET_AVX512 inline int32_t PickWord(__m512i words) {
    constexpr __mmask8 EveryQuarter = 0xFF;
    words = Pick(words,
                 _mm512_maskz_shuffle_i64x2(EveryQuarter, words, words, _MM_SHUFFLE(1, 0, 3, 2)));
    words = Pick(words,
                 _mm512_maskz_shuffle_i64x2(EveryQuarter, words, words, _MM_SHUFFLE(2, 3, 0, 1)));
    words = Pick(words, _mm512_maskz_shuffle_epi32(EveryWord, words, _MM_PERM_BADC));
    words = Pick(words, _mm512_maskz_shuffle_epi32(EveryWord, words, _MM_PERM_CDAB));
    return _mm512_cvtsi512_si32(words);
}

// Sixteen of a slice's values from the k-th; past its last point, its first
// point's, so that every lane holds a point.
PLIV_TARGET_AVX512 inline __m512i Avx512LoadPoints(const int32_t* values, int32_t k,
                                                   int32_t count) {
    if (count - k >= 16) {
        return _mm512_loadu_si512(values + k);
    }
    return _mm512_mask_loadu_epi32(_mm512_set1_epi32(values[0]),
                                   static_cast<__mmask16>((1u << (count - k)) - 1), values + k);
}

// Lanes strictly between -limit and limit.
PLIV_TARGET_AVX512 inline __mmask16 Avx512Within(__m512i value, int32_t limit) {
    return _mm512_cmplt_epi32_mask(value, _mm512_set1_epi32(limit)) &
           _mm512_cmpgt_epi32_mask(value, _mm512_set1_epi32(-limit));
}

// PortableProjectSliceKeys with sixteen points a step.
PLIV_TARGET_AVX512 bool Avx512ProjectSliceKeys(int32_t l, const SlicePlace& place,
                                               const LimbTurn& turn, uint8_t shadeFlip,
                                               int32_t firstOrder, SliceKeys& keys) {
    const int32_t count = SliceCount[l];
    keys.count = count;
    if (count == 0) {
        return true;
    }
    if (!FitsLaneArithmetic(place, turn)) {
        return false;
    }
    const __m512i xi = _mm512_set1_epi32(place.xi);
    const __m512i yi = _mm512_set1_epi32(place.yi);
    const __m512i cosH = _mm512_set1_epi32(place.cosH);
    const __m512i sinH = _mm512_set1_epi32(place.sinH);
    const __m512i sinTurn = _mm512_set1_epi32(static_cast<int32_t>(turn.sinTurn));
    const __m512i cosTurn = _mm512_set1_epi32(static_cast<int32_t>(turn.cosTurn));
    const __m512i sideToColumn = _mm512_set1_epi32(static_cast<int32_t>(turn.sideToColumn));
    const __m512i sideToDepth = _mm512_set1_epi32(static_cast<int32_t>(turn.sideToDepth));
    const __m512i scale = OpaqueWords(static_cast<int32_t>(ProjectionScale));
    const __m512i width = OpaqueWords(ScreenWidth);
    const __m512i flip = _mm512_set1_epi32(shadeFlip);
    // The low and high words of the first eight points' keys, then of the last eight.
    const __m512i firstKeys =
        _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    const __m512i lastKeys =
        _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    __m512i order = WordsLeft(
        _mm512_sub_epi32(_mm512_set1_epi32(KeyOrderTop - firstOrder),
                         _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)),
        KeyShadeBits);
    __m512i top = _mm512_set1_epi32(ScreenHeight);
    __m512i bottom = _mm512_set1_epi32(-1);
    __m512i left = _mm512_set1_epi32(ScreenWidth);
    __m512i right = _mm512_set1_epi32(-1);
    __mmask16 fitting = 0xFFFF;
    for (int32_t k = 0; k < count; k += 16) {
        const __m512i side = Avx512LoadPoints(SliceSide[l], k, count);
        const __m512i b = Avx512LoadPoints(SliceAcross[l], k, count);
        const __m512i grey = Avx512LoadPoints(SliceShade[l], k, count);
        const __m512i vertical = _mm512_add_epi32(
            xi, WordsRightSigned(
                    _mm512_sub_epi32(_mm512_setzero_si512(), _mm512_mullo_epi32(b, sinH)), 16));
        const __m512i horizontal =
            _mm512_add_epi32(yi, WordsRightSigned(_mm512_mullo_epi32(b, cosH), 16));
        const __m512i row =
            _mm512_add_epi32(WordsRightSigned(_mm512_mullo_epi32(scale, vertical), ProjectionShift),
                             _mm512_set1_epi32(PivotRow));
        const __m512i across =
            WordsRightSigned(_mm512_add_epi32(_mm512_mullo_epi32(sinTurn, horizontal),
                                              _mm512_mullo_epi32(sideToColumn, side)),
                             16);
        const __m512i column =
            _mm512_add_epi32(WordsRightSigned(_mm512_mullo_epi32(scale, across), ProjectionShift),
                             _mm512_set1_epi32(PivotColumn));
        const __m512i biased =
            _mm512_add_epi32(_mm512_sub_epi32(_mm512_mullo_epi32(cosTurn, horizontal),
                                              _mm512_mullo_epi32(sideToDepth, side)),
                             _mm512_set1_epi32(KeyDepthBias));
        fitting &= Avx512Within(side, SideLimit) & Avx512Within(b, AcrossLimit) &
                   _mm512_cmple_epu32_mask(_mm512_sub_epi32(biased, _mm512_set1_epi32(1)),
                                           _mm512_set1_epi32(KeyDepthMask - 1));
        const __m512i base = _mm512_add_epi32(_mm512_mullo_epi32(row, width), column);
        _mm512_storeu_si512(keys.base + k, base);
        const __m512i shade =
            _mm512_xor_si512(_mm512_and_si512(grey, _mm512_set1_epi32(0xFF)), flip);
        const __m512i low =
            _mm512_or_si512(_mm512_or_si512(WordsLeft(biased, KeyDepthShift), order), shade);
        const __m512i high = _mm512_or_si512(WordsRight(biased, KeyDepthHighShift),
                                             _mm512_set1_epi32(KeyExponentHigh));
        _mm512_storeu_si512(keys.key + k, _mm512_permutex2var_epi32(low, firstKeys, high));
        _mm512_storeu_si512(keys.key + k + 8, _mm512_permutex2var_epi32(low, lastKeys, high));
        top = WordsLeast(top, row);
        bottom = WordsMost(bottom, row);
        left = WordsLeast(left, column);
        right = WordsMost(right, column);
        order = _mm512_sub_epi32(order, _mm512_set1_epi32(16 << KeyShadeBits));
    }
    keys.top = PickWord<WordsLeast>(top);
    keys.bottom = PickWord<WordsMost>(bottom);
    keys.left = PickWord<WordsLeast>(left);
    keys.right = PickWord<WordsMost>(right);
    return fitting == 0xFFFF && KeysInside(keys);
}

// Sixteen pixels' keys, the first eight in `low`, set in the buffers and the frame.
PLIV_TARGET_AVX512 inline void Avx512WriteSixteen(int32_t p, __m512i low, __m512i high) {
    const __m512i lowWords =
        _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i biased =
        _mm512_and_si512(_mm512_permutex2var_epi32(KeysRight(low, KeyDepthShift), lowWords,
                                                   KeysRight(high, KeyDepthShift)),
                         _mm512_set1_epi32(KeyDepthMask));
    const __m512i depth = _mm512_mask_mov_epi32(
        _mm512_sub_epi32(biased, _mm512_set1_epi32(KeyDepthBias)),
        _mm512_testn_epi32_mask(biased, biased), _mm512_set1_epi32(DepthCleared));
    _mm512_storeu_si512(DepthBuffer + p, depth);
    const __m512i shades =
        _mm512_and_si512(_mm512_permutex2var_epi32(low, lowWords, high), _mm512_set1_epi32(0xFF));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(ShadeBuffer + p),
                     _mm512_maskz_cvtepi32_epi8(EveryWord, shades));
    const __m512i grey = _mm512_shuffle_epi8(
        shades, _mm512_maskz_broadcast_i32x4(EveryWord, _mm_setr_epi8(0, 0, 0, -1, 4, 4, 4, -1, 8,
                                                                      8, 8, -1, 12, 12, 12, -1)));
    _mm512_mask_storeu_epi32(CompositionFrame + p, _mm512_test_epi32_mask(shades, shades), grey);
}

// PortableSpreadKeyRow sixteen pixels a step, eight keys to a vector.
PLIV_TARGET_AVX512 inline void Avx512SpreadKeyRow(int32_t row, int32_t left, int32_t right) {
    constexpr int32_t Step = 16;
    const uint64_t* rows[3] = {KeyRow(row), KeyRow(row - 1), KeyRow(row - 2)};
    uint64_t* oldest = KeyRow(row - 3);
    __m512i threeBefore = _mm512_setzero_si512();
    __m512i fourBefore = _mm512_setzero_si512();
    for (int32_t x = left & ~(Step - 1); x <= right; x += Step) {
        __m512i three[2], four[2];
        for (int32_t half = 0; half < 2; ++half) {
            const int32_t i = x + 8 * half;
            three[half] = NearerKeys(
                NearerKeys(_mm512_load_si512(rows[0] + i), _mm512_load_si512(rows[1] + i)),
                _mm512_load_si512(rows[2] + i));
            four[half] = NearerKeys(three[half], _mm512_load_si512(oldest + i));
            _mm512_store_si512(oldest + i, _mm512_setzero_si512());
        }
        const __m512i low = NearerKeys(NearerKeys(four[0], KeysLeft<1>(fourBefore, four[0])),
                                       KeysLeft<2>(threeBefore, three[0]));
        const __m512i high = NearerKeys(NearerKeys(four[1], KeysLeft<1>(four[0], four[1])),
                                        KeysLeft<2>(three[0], three[1]));
        threeBefore = three[1];
        fourBefore = four[1];
        Avx512WriteSixteen(row * ScreenWidth + x, low, high);
    }
}

PLIV_TARGET_AVX512 void Avx512SpreadKeys(const RowSpans rows[ScreenHeight], int32_t top,
                                         int32_t bottom) {
    for (int32_t r = top; r <= bottom; ++r) {
        for (const RowSpan& span : {rows[r].first, rows[r].second}) {
            if (span.left <= span.right) {
                Avx512SpreadKeyRow(r, span.left, span.right);
            }
        }
    }
}
#endif

// The paths of each level; a level without its own repeats the next narrower.
using SliceKeyProjection = bool (*)(int32_t, const SlicePlace&, const LimbTurn&, uint8_t, int32_t,
                                    SliceKeys&);
using KeySpread = void (*)(const RowSpans[ScreenHeight], int32_t, int32_t);

#if PLIV_SSE2
constexpr SliceKeyProjection Sse2Projection = Sse2ProjectSliceKeys;
constexpr KeySpread Sse2Spread = Sse2SpreadKeys;
#else
constexpr SliceKeyProjection Sse2Projection = PortableProjectSliceKeys;
constexpr KeySpread Sse2Spread = PortableSpreadKeys;
#endif
#if PLIV_X86
constexpr SliceKeyProjection ProjectionPaths[VectorLevelCount] = {
    PortableProjectSliceKeys, Sse2Projection, Avx2ProjectSliceKeys, Avx512ProjectSliceKeys};
constexpr KeySpread SpreadPaths[VectorLevelCount] = {PortableSpreadKeys, Sse2Spread, Avx2SpreadKeys,
                                                     Avx512SpreadKeys};
#else
constexpr SliceKeyProjection ProjectionPaths[VectorLevelCount] = {
    PortableProjectSliceKeys, Sse2Projection, Sse2Projection, Sse2Projection};
constexpr KeySpread SpreadPaths[VectorLevelCount] = {PortableSpreadKeys, Sse2Spread, Sse2Spread,
                                                     Sse2Spread};
#endif

SliceKeyProjection ProjectSliceKeysPath = PathAtLevel(ProjectionPaths, StartupVectorLevel());
KeySpread SpreadKeysPath = PathAtLevel(SpreadPaths, StartupVectorLevel());

}  // namespace

bool ProjectSliceKeys(int32_t l, const SlicePlace& place, const LimbTurn& turn, uint8_t shadeFlip,
                      int32_t firstOrder, SliceKeys& keys) {
    return ProjectSliceKeysPath(l, place, turn, shadeFlip, firstOrder, keys);
}

void SpreadKeys(const RowSpans rows[ScreenHeight], int32_t top, int32_t bottom) {
    SpreadKeysPath(rows, top, bottom);
}

void ChooseKeyPaths(VectorLevel level) {
    ProjectSliceKeysPath = PathAtLevel(ProjectionPaths, level);
    SpreadKeysPath = PathAtLevel(SpreadPaths, level);
}
