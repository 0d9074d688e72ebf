// The row converters from packed pixels to each display format, portable and
// in AVX2 and AVX-512.
#include "display/pixel_converters.h"

#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "base/vector_level.h"

namespace {

// Display rows have no alignment beyond their pixel size: words are stored
// byte by byte, low byte first.
void Store16(uint8_t* destination, uint32_t value) {
    // The casts keep the low eight bits of each shift: 0xFC08 is stored as 08, FC.
    destination[0] = static_cast<uint8_t>(value);
    destination[1] = static_cast<uint8_t>(value >> 8);
}

void Store32(uint8_t* destination, uint32_t value) {
    destination[0] = static_cast<uint8_t>(value);
    destination[1] = static_cast<uint8_t>(value >> 8);
    destination[2] = static_cast<uint8_t>(value >> 16);
    destination[3] = static_cast<uint8_t>(value >> 24);
}

// The portable converters, pixel by pixel; the vector paths finish their
// rows with them.
void PortableRow32Rgb(const uint32_t* source, uint8_t* destination, int32_t count) {
    // A zero or negative count converts nothing, so the vector paths can hand over their remainder
    // without testing it.
    for (int32_t i = 0; i < count; ++i) {
        // The word goes out unchanged, its top byte included, whereas the BGR converter clears
        // that byte.
        Store32(destination + 4 * i, source[i]);
    }
}

void PortableRow32Bgr(const uint32_t* source, uint8_t* destination, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t v = source[i];
        // Blue moves up 16 bits, green stays and red moves down 16: 0x00112233 becomes 0x00332211.
        Store32(destination + 4 * i, ((v & 0xFFu) << 16) | (v & 0xFF00u) | ((v >> 16) & 0xFFu));
    }
}

void PortableRow24Rgb(const uint32_t* source, uint8_t* destination, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t v = source[i];
        // Pixels are packed with no padding, three bytes each, and the source's top byte is
        // dropped: 0x00112233 gives 33, 22, 11.
        uint8_t* out = destination + 3 * i;
        out[0] = static_cast<uint8_t>(v);
        out[1] = static_cast<uint8_t>(v >> 8);
        out[2] = static_cast<uint8_t>(v >> 16);
    }
}

void PortableRow24Bgr(const uint32_t* source, uint8_t* destination, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t v = source[i];
        uint8_t* out = destination + 3 * i;
        // Red goes first here: 0x00112233 gives 11, 22, 33.
        out[0] = static_cast<uint8_t>(v >> 16);
        out[1] = static_cast<uint8_t>(v >> 8);
        out[2] = static_cast<uint8_t>(v);
    }
}

void PortableRow565Rgb(const uint32_t* source, uint8_t* destination, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t v = source[i];
        // Each channel keeps its highest bits, five of red, six of green and five of blue, and the
        // rest is cut off without rounding. For 0x00FF8040 the parts are 0xF800, 0x0400 and
        // 0x0008, together 0xFC08.
        Store16(destination + 2 * i,
                ((v >> 8) & 0xF800u) | ((v >> 5) & 0x07E0u) | ((v >> 3) & 0x001Fu));
    }
}

void PortableRow565Bgr(const uint32_t* source, uint8_t* destination, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t v = source[i];
        // Blue is masked before it moves up, red after it moves down to the low five bits.
        // 0x00FF8040 gives 0x4000, 0x0400 and 0x001F, together 0x441F.
        Store16(destination + 2 * i,
                ((v & 0xF8u) << 8) | ((v >> 5) & 0x07E0u) | ((v >> 19) & 0x001Fu));
    }
}

void PortableRow555Rgb(const uint32_t* source, uint8_t* destination, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t v = source[i];
        // Green keeps only five bits here, so it shifts by 6 instead of 5, and red lands one bit
        // lower than in 565. Bit 15 stays clear: 0x00FF8040 gives 0x7C00 + 0x0200 + 0x0008 =
        // 0x7E08.
        Store16(destination + 2 * i,
                ((v >> 9) & 0x7C00u) | ((v >> 6) & 0x03E0u) | ((v >> 3) & 0x001Fu));
    }
}

void PortableRow555Bgr(const uint32_t* source, uint8_t* destination, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t v = source[i];
        // Blue moves up by 7, to bits 10 to 14: 0x00FF8040 gives 0x2000 + 0x0200 + 0x001F =
        // 0x221F.
        Store16(destination + 2 * i,
                ((v & 0xF8u) << 7) | ((v >> 6) & 0x03E0u) | ((v >> 19) & 0x001Fu));
    }
}

#if PLIV_X86
// On a little-endian processor the 32-bit RGB row is the frame row's bytes.
void CopyRow32Rgb(const uint32_t* source, uint8_t* destination, int32_t count) {
    // A negative count cast to size_t would become a huge length, so it has to be stopped before
    // the copy.
    if (count > 0) {
        std::memcpy(destination, source, static_cast<size_t>(count) * 4);
    }
}

// Red and blue swap places; the top byte becomes zero.
PLIV_TARGET_AVX2 void Avx2Row32Bgr(const uint32_t* source, uint8_t* destination, int32_t count) {
    // The shuffle works within each 16-byte half, so the four-pixel pattern is given twice. An
    // index of -1 writes a zero byte, which matches the cleared top byte of PortableRow32Bgr.
    const __m256i order = _mm256_setr_epi8(2, 1, 0, -1, 6, 5, 4, -1, 10, 9, 8, -1, 14, 13, 12, -1,
                                           2, 1, 0, -1, 6, 5, 4, -1, 10, 9, 8, -1, 14, 13, 12, -1);
    int32_t i = 0;
    // The test keeps every load and store inside the row: with 20 pixels two steps convert 16, and
    // the portable converter takes the last 4.
    for (; i + 8 <= count; i += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + 4 * i),
                            _mm256_shuffle_epi8(v, order));
    }
    PortableRow32Bgr(source + i, destination + 4 * i, count - i);
}

// Sixteen pixels give 48 bytes: each group of four is squeezed to 12 bytes by
// a shuffle, and the four groups are joined into three 16-byte stores.
// `order` picks the three colour bytes of each pixel, in display order.
PLIV_TARGET_AVX2 void Avx2Row24(const uint32_t* source, uint8_t* destination, int32_t count,
                                __m128i order) {
    // Only whole groups of sixteen are converted and no count is returned, so callers must work
    // out for themselves where this loop stopped.
    int32_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i* in = reinterpret_cast<const __m128i*>(source + i);
        // `order` must end in four -1 entries: they leave the top 4 bytes of each result zero, and
        // the joins below rely on that.
        const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(in), order);
        const __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(in + 1), order);
        const __m128i c = _mm_shuffle_epi8(_mm_loadu_si128(in + 2), order);
        const __m128i d = _mm_shuffle_epi8(_mm_loadu_si128(in + 3), order);
        __m128i* out = reinterpret_cast<__m128i*>(destination + 3 * i);
        // The first store takes all 12 bytes of a and the first 4 of b.
        _mm_storeu_si128(out, _mm_or_si128(a, _mm_slli_si128(b, 12)));
        // The second takes the last 8 bytes of b and the first 8 of c. The zero tail of b lies
        // under c, so the OR mixes no pixels.
        _mm_storeu_si128(out + 1, _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
        // The third takes the last 4 bytes of c and all 12 of d, ending exactly at byte 48, so
        // nothing is written past the sixteen pixels.
        _mm_storeu_si128(out + 2, _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
    }
}

PLIV_TARGET_AVX2 void Avx2Row24Rgb(const uint32_t* source, uint8_t* destination, int32_t count) {
    Avx2Row24(source, destination, count,
              _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
    // This must equal the point where Avx2Row24 stopped: 37 pixels give 32, leaving 5. A negative
    // count needs the explicit 0, because -1 & ~15 is -16 and the remainder would come out as 15
    // pixels in front of the row.
    const int32_t done = count > 0 ? count & ~15 : 0;
    PortableRow24Rgb(source + done, destination + 3 * done, count - done);
}

// Same steps as the RGB form, but the shuffle takes bytes 2, 1, 0 of each pixel, so red is written
// first.
PLIV_TARGET_AVX2 void Avx2Row24Bgr(const uint32_t* source, uint8_t* destination, int32_t count) {
    Avx2Row24(source, destination, count,
              _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
    const int32_t done = count > 0 ? count & ~15 : 0;
    PortableRow24Bgr(source + done, destination + 3 * done, count - done);
}

// The 16-bit formats, as their portable formulas in eight 32-bit lanes.
enum class Format16 { Rgb565, Bgr565, Rgb555, Bgr555 };

// The intrinsic takes a signed lane value; the cast keeps the mask's bits as they are.
PLIV_TARGET_AVX2 inline __m256i Bits(__m256i x, uint32_t mask) {
    return _mm256_and_si256(x, _mm256_set1_epi32(static_cast<int32_t>(mask)));
}

// The format is a template argument, so each instance holds a single formula and the row loop has
// no branch on it. The results must stay equal to the portable formulas, since one row may use
// both.
template <Format16 F>
PLIV_TARGET_AVX2 inline __m256i Pack16(__m256i v) {
    // These are the low five bits of the result: source bits 3 to 7 for the Rgb formats, and bits
    // 19 to 23, the red channel, for the Bgr formats.
    const __m256i blue = F == Format16::Rgb565 || F == Format16::Rgb555
                             ? Bits(_mm256_srli_epi32(v, 3), 0x001Fu)
                             : Bits(_mm256_srli_epi32(v, 19), 0x001Fu);
    if constexpr (F == Format16::Rgb565) {
        // Masking after the shift also removes the frame word's top byte, which would otherwise
        // reach above bit 15 and make the pack saturate.
        return _mm256_or_si256(_mm256_or_si256(Bits(_mm256_srli_epi32(v, 8), 0xF800u),
                                               Bits(_mm256_srli_epi32(v, 5), 0x07E0u)),
                               blue);
    } else if constexpr (F == Format16::Bgr565) {
        // Here the mask comes before the left shift, so green and red are gone before they could
        // move above bit 15.
        return _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(Bits(v, 0xF8u), 8),
                                               Bits(_mm256_srli_epi32(v, 5), 0x07E0u)),
                               blue);
    } else if constexpr (F == Format16::Rgb555) {
        return _mm256_or_si256(_mm256_or_si256(Bits(_mm256_srli_epi32(v, 9), 0x7C00u),
                                               Bits(_mm256_srli_epi32(v, 6), 0x03E0u)),
                               blue);
    } else {
        return _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(Bits(v, 0xF8u), 7),
                                               Bits(_mm256_srli_epi32(v, 6), 0x03E0u)),
                               blue);
    }
}

// Sixteen pixels a step: every lane value is below 2^16, so the saturating
// pack keeps it, and the pack's lane-wise order is put right by one permute.
template <Format16 F>
PLIV_TARGET_AVX2 int32_t Avx2Row16(const uint32_t* source, uint8_t* destination, int32_t count) {
    int32_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256i* in = reinterpret_cast<const __m256i*>(source + i);
        // The pack interleaves its inputs by 128-bit halves, leaving the pixels in the order 0-3,
        // 8-11, 4-7, 12-15.
        const __m256i packed = _mm256_packus_epi32(Pack16<F>(_mm256_loadu_si256(in)),
                                                   Pack16<F>(_mm256_loadu_si256(in + 1)));
        // 0xD8 takes the 64-bit quarters in the order 0, 2, 1, 3, which restores pixels 0 to 15.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + 2 * i),
                            _mm256_permute4x64_epi64(packed, 0xD8));
    }
    // The number of pixels converted, a multiple of 16, tells the caller where to go on.
    return i;
}

// Finish must be the portable converter of the same format F, or the end of a row would be packed
// differently from its start.
template <Format16 F, PixelConverter Finish>
PLIV_TARGET_AVX2 void Avx2Row16Finished(const uint32_t* source, uint8_t* destination,
                                        int32_t count) {
    const int32_t done = Avx2Row16<F>(source, destination, count);
    Finish(source + done, destination + 2 * done, count - done);
}

// The masked forms of the shifts: GCC's unmasked ones start from an
// undefined register, which its own warnings then flag.
PLIV_TARGET_AVX512 inline __m512i Right512(__m512i x, unsigned int n) {
    // All sixteen mask bits are set, so no lane is zeroed and the result is that of a plain shift.
    return _mm512_maskz_srli_epi32(static_cast<__mmask16>(0xFFFF), x, n);
}
PLIV_TARGET_AVX512 inline __m512i Left512(__m512i x, unsigned int n) {
    return _mm512_maskz_slli_epi32(static_cast<__mmask16>(0xFFFF), x, n);
}
PLIV_TARGET_AVX512 inline __m512i Bits512(__m512i x, uint32_t mask) {
    return _mm512_and_si512(x, _mm512_set1_epi32(static_cast<int32_t>(mask)));
}

// The formulas of Pack16 in sixteen lanes; a change to one must be made in the other, or the
// picture would depend on the processor.
template <Format16 F>
PLIV_TARGET_AVX512 inline __m512i Pack16Wide(__m512i v) {
    const __m512i blue = F == Format16::Rgb565 || F == Format16::Rgb555
                             ? Bits512(Right512(v, 3), 0x001Fu)
                             : Bits512(Right512(v, 19), 0x001Fu);
    if constexpr (F == Format16::Rgb565) {
        return _mm512_or_si512(
            _mm512_or_si512(Bits512(Right512(v, 8), 0xF800u), Bits512(Right512(v, 5), 0x07E0u)),
            blue);
    } else if constexpr (F == Format16::Bgr565) {
        return _mm512_or_si512(
            _mm512_or_si512(Left512(Bits512(v, 0xF8u), 8), Bits512(Right512(v, 5), 0x07E0u)), blue);
    } else if constexpr (F == Format16::Rgb555) {
        return _mm512_or_si512(
            _mm512_or_si512(Bits512(Right512(v, 9), 0x7C00u), Bits512(Right512(v, 6), 0x03E0u)),
            blue);
    } else {
        return _mm512_or_si512(
            _mm512_or_si512(Left512(Bits512(v, 0xF8u), 7), Bits512(Right512(v, 6), 0x03E0u)), blue);
    }
}

// Thirty-two pixels a step, each lane narrowed to its low 16 bits, which
// hold the whole value.
template <Format16 F, PixelConverter Finish>
PLIV_TARGET_AVX512 void Avx512Row16(const uint32_t* source, uint8_t* destination, int32_t count) {
    int32_t i = 0;
    for (; i + 32 <= count; i += 32) {
        // This narrowing keeps the lanes in order, so no permute is needed as it is after the AVX2
        // pack.
        const __m256i low = _mm512_maskz_cvtepi32_epi16(
            static_cast<__mmask16>(0xFFFF), Pack16Wide<F>(_mm512_loadu_si512(source + i)));
        const __m256i high = _mm512_maskz_cvtepi32_epi16(
            static_cast<__mmask16>(0xFFFF), Pack16Wide<F>(_mm512_loadu_si512(source + i + 16)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + 2 * i), low);
        // The first sixteen pixels fill 32 bytes, so the second half starts right after them.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + 2 * i + 32), high);
    }
    // Up to 31 pixels are left for the portable converter: a row of 100 converts 96 above and 4
    // here.
    Finish(source + i, destination + 2 * i, count - i);
}
#endif

// The converters of each format at each level.
#if PLIV_X86
constexpr PixelConverter Paths32Rgb[VectorLevelCount] = {PortableRow32Rgb, CopyRow32Rgb,
                                                         CopyRow32Rgb, CopyRow32Rgb};
// Entries follow VectorLevel's order. The byte shuffle needs more than SSE2, so that level stays
// portable, and AVX-512 reuses the AVX2 path.
constexpr PixelConverter Paths32Bgr[VectorLevelCount] = {PortableRow32Bgr, PortableRow32Bgr,
                                                         Avx2Row32Bgr, Avx2Row32Bgr};
constexpr PixelConverter Paths24Rgb[VectorLevelCount] = {PortableRow24Rgb, PortableRow24Rgb,
                                                         Avx2Row24Rgb, Avx2Row24Rgb};
constexpr PixelConverter Paths24Bgr[VectorLevelCount] = {PortableRow24Bgr, PortableRow24Bgr,
                                                         Avx2Row24Bgr, Avx2Row24Bgr};
// The 16-bit formats: their own paths at AVX2 and AVX-512, each finishing
// its row with the portable converter.
template <Format16 F, PixelConverter Portable>
constexpr PixelConverter Paths16[VectorLevelCount] = {
    Portable, Portable, Avx2Row16Finished<F, Portable>, Avx512Row16<F, Portable>};
// These references give the instances the same names as the tables of the other build, so the code
// below needs no platform test.
constexpr auto& Paths565Rgb = Paths16<Format16::Rgb565, PortableRow565Rgb>;
constexpr auto& Paths565Bgr = Paths16<Format16::Bgr565, PortableRow565Bgr>;
constexpr auto& Paths555Rgb = Paths16<Format16::Rgb555, PortableRow555Rgb>;
constexpr auto& Paths555Bgr = Paths16<Format16::Bgr555, PortableRow555Bgr>;
#else
// Elsewhere every level converts pixel by pixel.
template <PixelConverter Portable>
constexpr PixelConverter PortableOnly[VectorLevelCount] = {Portable, Portable, Portable, Portable};
constexpr auto& Paths32Rgb = PortableOnly<PortableRow32Rgb>;
constexpr auto& Paths32Bgr = PortableOnly<PortableRow32Bgr>;
constexpr auto& Paths24Rgb = PortableOnly<PortableRow24Rgb>;
constexpr auto& Paths24Bgr = PortableOnly<PortableRow24Bgr>;
constexpr auto& Paths565Rgb = PortableOnly<PortableRow565Rgb>;
constexpr auto& Paths565Bgr = PortableOnly<PortableRow565Bgr>;
constexpr auto& Paths555Rgb = PortableOnly<PortableRow555Rgb>;
constexpr auto& Paths555Bgr = PortableOnly<PortableRow555Bgr>;
#endif

// The current path of each format, starting at the start-up level and later changed only by
// ChooseConverterPaths.
PixelConverter Row32RgbPath = PathAtLevel(Paths32Rgb, StartupVectorLevel());
PixelConverter Row32BgrPath = PathAtLevel(Paths32Bgr, StartupVectorLevel());
PixelConverter Row24RgbPath = PathAtLevel(Paths24Rgb, StartupVectorLevel());
PixelConverter Row24BgrPath = PathAtLevel(Paths24Bgr, StartupVectorLevel());
PixelConverter Row565RgbPath = PathAtLevel(Paths565Rgb, StartupVectorLevel());
PixelConverter Row565BgrPath = PathAtLevel(Paths565Bgr, StartupVectorLevel());
PixelConverter Row555RgbPath = PathAtLevel(Paths555Rgb, StartupVectorLevel());
PixelConverter Row555BgrPath = PathAtLevel(Paths555Bgr, StartupVectorLevel());

}  // namespace

// The public converters call through the path pointer on each row. A converter already returned by
// SelectPixelConverter therefore follows a later change of level without being selected again.
void ConvertRow32Rgb(const uint32_t* source, uint8_t* destination, int32_t count) {
    Row32RgbPath(source, destination, count);
}

void ConvertRow32Bgr(const uint32_t* source, uint8_t* destination, int32_t count) {
    Row32BgrPath(source, destination, count);
}

void ConvertRow24Rgb(const uint32_t* source, uint8_t* destination, int32_t count) {
    Row24RgbPath(source, destination, count);
}

void ConvertRow24Bgr(const uint32_t* source, uint8_t* destination, int32_t count) {
    Row24BgrPath(source, destination, count);
}

void ConvertRow565Rgb(const uint32_t* source, uint8_t* destination, int32_t count) {
    Row565RgbPath(source, destination, count);
}

void ConvertRow565Bgr(const uint32_t* source, uint8_t* destination, int32_t count) {
    Row565BgrPath(source, destination, count);
}

void ConvertRow555Rgb(const uint32_t* source, uint8_t* destination, int32_t count) {
    Row555RgbPath(source, destination, count);
}

void ConvertRow555Bgr(const uint32_t* source, uint8_t* destination, int32_t count) {
    Row555BgrPath(source, destination, count);
}

// Matches the masks exactly and returns null for any other layout, which OpenDisplay reports as an
// unsupported format.
PixelConverter SelectPixelConverter(uint32_t bitCount, uint32_t redMask, uint32_t greenMask,
                                    uint32_t blueMask) {
    // The 24-bit and 32-bit formats share these masks; only the bytes per pixel differ.
    const bool rgb8 = redMask == 0x00FF0000u && greenMask == 0x0000FF00u && blueMask == 0x000000FFu;
    const bool bgr8 = redMask == 0x000000FFu && greenMask == 0x0000FF00u && blueMask == 0x00FF0000u;
    switch (bitCount) {
        case 32:
            return rgb8 ? ConvertRow32Rgb : bgr8 ? ConvertRow32Bgr : nullptr;
        case 24:
            return rgb8 ? ConvertRow24Rgb : bgr8 ? ConvertRow24Bgr : nullptr;
        case 16:
            // Green tells 565 from 555: a red mask of 0x001F occurs in the BGR order of both, so
            // red alone would not decide.
            if (greenMask == 0x07E0u) {
                if (redMask == 0xF800u && blueMask == 0x001Fu) {
                    return ConvertRow565Rgb;
                }
                if (redMask == 0x001Fu && blueMask == 0xF800u) {
                    return ConvertRow565Bgr;
                }
            } else if (greenMask == 0x03E0u) {
                if (redMask == 0x7C00u && blueMask == 0x001Fu) {
                    return ConvertRow555Rgb;
                }
                if (redMask == 0x001Fu && blueMask == 0x7C00u) {
                    return ConvertRow555Bgr;
                }
            }
            // Reached by 16-bit masks that fit none of the four layouts, such as a 565 green with
            // a 555 red.
            return nullptr;
        default:
            return nullptr;
    }
}

// Moves all eight formats to the same level. The pointers are written without a lock, so no other
// thread may be converting rows meanwhile.
void ChooseConverterPaths(VectorLevel level) {
    Row32RgbPath = PathAtLevel(Paths32Rgb, level);
    Row32BgrPath = PathAtLevel(Paths32Bgr, level);
    Row24RgbPath = PathAtLevel(Paths24Rgb, level);
    Row24BgrPath = PathAtLevel(Paths24Bgr, level);
    Row565RgbPath = PathAtLevel(Paths565Rgb, level);
    Row565BgrPath = PathAtLevel(Paths565Bgr, level);
    Row555RgbPath = PathAtLevel(Paths555Rgb, level);
    Row555BgrPath = PathAtLevel(Paths555Bgr, level);
}
