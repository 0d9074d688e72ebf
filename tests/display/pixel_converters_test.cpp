// Tests of the row converters to 32, 24 and 16 bits, each vector path against the portable one.
#include "display/pixel_converters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/vector_levels.h"

namespace {

// Checks the functions that turn rows of 32-bit pixels into the screen's layouts, and the choice
// among them by bit count and colour masks. Known colours fix the values, and the later tests
// build on them: a full row must match its pixels converted singly, and the vector paths must
// match the portable one. Output buffers are mostly filled with a guard byte beforehand, so a
// write outside the row shows up as a changed byte. The format table lets the same checks run over
// all eight converters.
struct Format {
    const char* name;
    PixelConverter converter;
    // Size of one output pixel; it sizes the buffers and gives pixel i its offset, i * bytes.
    int32_t bytes;
};

const Format Formats[] = {
    {"32Rgb", ConvertRow32Rgb, 4},   {"32Bgr", ConvertRow32Bgr, 4},
    {"24Rgb", ConvertRow24Rgb, 3},   {"24Bgr", ConvertRow24Bgr, 3},
    {"565Rgb", ConvertRow565Rgb, 2}, {"565Bgr", ConvertRow565Bgr, 2},
    {"555Rgb", ConvertRow555Rgb, 2}, {"555Bgr", ConvertRow555Bgr, 2},
};

// A stray write shows only if it stores something other than this value, so several guard bytes
// catch more than one would.
constexpr uint8_t Guard = 0xA5;

// The bytes one pixel converts to, with a guard byte after them.
std::vector<uint8_t> ConvertPixel(PixelConverter converter, int32_t bytes, uint32_t pixel) {
    std::vector<uint8_t> out(static_cast<size_t>(bytes) + 1, Guard);
    converter(&pixel, out.data(), 1);
    EXPECT_EQ(out.back(), Guard);
    // The guard has been checked, so it is dropped and callers compare just the pixel's own bytes.
    out.pop_back();
    return out;
}

// Spells out the low byte first, so the expected bytes don't depend on the machine's own order:
// 0xF800 becomes 00 F8.
std::vector<uint8_t> Little16(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
}

std::vector<uint8_t> Little32(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

TEST(PixelConverters, KnownColoursInEveryFormat) {
    struct Case {
        uint32_t source;
        // 32Rgb, 32Bgr, 565Rgb, 565Bgr, 555Rgb, 555Bgr; 24-bit bytes follow from 32Rgb.
        uint32_t rgb32, bgr32, rgb565, bgr565, rgb555, bgr555;
    };
    // Channels lose their low bits without rounding. In 0x123456 red 0x12 >> 3 = 2, green 0x34 >>
    // 2 = 13 and blue 0x56 >> 3 = 10, so 565Rgb is 2 << 11 | 13 << 5 | 10 = 0x11AA. In 555Rgb
    // green is 0x34 >> 3 = 6, which gives 0x08CA.
    const Case cases[] = {
        {0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0xFFFF, 0xFFFF, 0x7FFF, 0x7FFF},  // white
        {0x00808080, 0x00808080, 0x00808080, 0x8410, 0x8410, 0x4210, 0x4210},  // mid grey
        {0x00FF0000, 0x00FF0000, 0x000000FF, 0xF800, 0x001F, 0x7C00, 0x001F},  // pure red
        {0x000000FF, 0x000000FF, 0x00FF0000, 0x001F, 0xF800, 0x001F, 0x7C00},  // pure blue
        {0x00123456, 0x00123456, 0x00563412, 0x11AA, 0x51A2, 0x08CA, 0x28C2},
        {0x00000000, 0x00000000, 0x00000000, 0x0000, 0x0000, 0x0000, 0x0000},
        // The top byte passes through 32Rgb and is dropped everywhere else.
        {0xFF123456, 0xFF123456, 0x00563412, 0x11AA, 0x51A2, 0x08CA, 0x28C2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.source);
        // The 24-bit formats store these three bytes as they are: blue first for Rgb, red first
        // for Bgr.
        const uint8_t b = static_cast<uint8_t>(c.source), g = static_cast<uint8_t>(c.source >> 8),
                      r = static_cast<uint8_t>(c.source >> 16);
        EXPECT_EQ(ConvertPixel(ConvertRow32Rgb, 4, c.source), Little32(c.rgb32));
        EXPECT_EQ(ConvertPixel(ConvertRow32Bgr, 4, c.source), Little32(c.bgr32));
        EXPECT_EQ(ConvertPixel(ConvertRow24Rgb, 3, c.source), (std::vector<uint8_t>{b, g, r}));
        EXPECT_EQ(ConvertPixel(ConvertRow24Bgr, 3, c.source), (std::vector<uint8_t>{r, g, b}));
        EXPECT_EQ(ConvertPixel(ConvertRow565Rgb, 2, c.source), Little16(c.rgb565));
        EXPECT_EQ(ConvertPixel(ConvertRow565Bgr, 2, c.source), Little16(c.bgr565));
        EXPECT_EQ(ConvertPixel(ConvertRow555Rgb, 2, c.source), Little16(c.rgb555));
        EXPECT_EQ(ConvertPixel(ConvertRow555Bgr, 2, c.source), Little16(c.bgr555));
    }
}

TEST(PixelConverters, ACountOfZeroReadsAndWritesNothing) {
    for (const Format& format : Formats) {
        uint8_t out[8];
        std::fill(std::begin(out), std::end(out), Guard);
        // The null source makes any read before the count is tested crash the test.
        format.converter(nullptr, out, 0);
        for (const uint8_t byte : out) {
            EXPECT_EQ(byte, Guard) << format.name;
        }
    }
}

// Every pixel of a full row converts as it would alone, lands at its own
// offset, and nothing past the row is written.
TEST(PixelConverters, ARowConvertsAsItsPixelsDo) {
    std::vector<uint32_t> row(640);
    uint32_t seed = 12345;
    for (uint32_t& pixel : row) {
        // Unsigned arithmetic wraps modulo 2^32, and the fixed starting value gives the same row
        // on every run, so a failing pixel can be found again.
        seed = seed * 1664525u + 1013904223u;
        pixel = seed;
    }
    for (const Format& format : Formats) {
        SCOPED_TRACE(format.name);
        const size_t rowBytes = row.size() * static_cast<size_t>(format.bytes);
        std::vector<uint8_t> out(rowBytes + 8, Guard);
        format.converter(row.data(), out.data(), static_cast<int32_t>(row.size()));
        for (size_t i = 0; i < row.size(); ++i) {
            // The same converter supplies the expected bytes, so this catches errors of position
            // and grouping; wrong colours are left to the known-colour test.
            const std::vector<uint8_t> alone = ConvertPixel(format.converter, format.bytes, row[i]);
            ASSERT_TRUE(std::equal(alone.begin(), alone.end(),
                                   out.begin() + static_cast<std::ptrdiff_t>(i * format.bytes)))
                << "pixel " << i;
        }
        for (size_t i = rowBytes; i < out.size(); ++i) {
            EXPECT_EQ(out[i], Guard) << "byte " << i;
        }
    }
}

TEST(PixelConverters, WriteThroughAnyAlignment) {
    const uint32_t pixels[3] = {0x00123456, 0x00FFFFFF, 0x00808080};
    for (const Format& format : Formats) {
        uint8_t aligned[16];
        uint8_t shifted[17];
        format.converter(pixels, aligned, 3);
        // An odd address shows that the 16 and 32-bit formats don't need an aligned destination.
        // The extra byte in `shifted` makes room for the offset.
        format.converter(pixels, shifted + 1, 3);
        EXPECT_TRUE(std::equal(aligned, aligned + 3 * format.bytes, shifted + 1)) << format.name;
    }
}

// Rows of random words, top byte included, of every length up to a few
// vector steps and the screen's, at every alignment of both rows: each
// vector path writes the portable path's bytes and nothing past the row.
TEST(PixelConverters, VectorPathsWriteThePortableBytes) {
    // The screen's width with its neighbours on either side, and 1023, for long rows that leave
    // different remainders after the vector steps.
    std::vector<int32_t> lengths = {640, 639, 641, 1023};
    for (int32_t n = 0; n <= 67; ++n) {
        lengths.push_back(n);
    }
    uint32_t seed = 2024;
    // The longest row, 1023 words, read from a shift of 1 ends at word 1024, inside the buffer.
    std::vector<uint32_t> words(1024 + 1);
    for (uint32_t& word : words) {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of such a sequence repeat quickly, the lowest just alternating, so higher
        // bits are mixed into them.
        word = seed ^ (seed >> 13);
    }
    for (const Format& format : Formats) {
        SCOPED_TRACE(format.name);
        for (const int32_t length : lengths) {
            // The source shifts by whole words, the destination by single bytes.
            for (int32_t sourceShift = 0; sourceShift <= 1; ++sourceShift) {
                for (int32_t destinationShift = 0; destinationShift < 4; ++destinationShift) {
                    SCOPED_TRACE(testing::Message() << "length " << length << " shifts "
                                                    << sourceShift << " " << destinationShift);
                    // Each call fills a new buffer with guards, so one path's output can't hide
                    // what another fails to write. The whole buffer is returned, which puts the
                    // bytes before and after the row into the comparison too.
                    const auto convert = [&] {
                        std::vector<uint8_t> out(
                            static_cast<size_t>(length * format.bytes + destinationShift + 8),
                            Guard);
                        format.converter(words.data() + sourceShift, out.data() + destinationShift,
                                         length);
                        return out;
                    };
                    // The ASSERT_EQ in the second lambda leaves just that lambda, so the loops go
                    // on to the other lengths and shifts after a mismatch.
                    CompareWithPortable(
                        convert,
                        [](const std::vector<uint8_t>& portable,
                           const std::vector<uint8_t>& vector) { ASSERT_EQ(portable, vector); },
                        VectorLevel::Avx512);
                }
            }
        }
    }
}

TEST(SelectPixelConverter, PicksByBitCountAndAllMaskBits) {
    struct Case {
        uint32_t bits, red, green, blue;
        PixelConverter expected;
    };
    // The bit count alone can't tell 5-6-5 from 5-5-5, as both report 16, and the order of the
    // masks decides between Rgb and Bgr. The three masks must fit one layout exactly: 0xFE for
    // blue in place of 0xFF already gives null.
    const Case cases[] = {
        {32, 0x00FF0000, 0x0000FF00, 0x000000FF, ConvertRow32Rgb},
        {32, 0x000000FF, 0x0000FF00, 0x00FF0000, ConvertRow32Bgr},
        {24, 0x00FF0000, 0x0000FF00, 0x000000FF, ConvertRow24Rgb},
        {24, 0x000000FF, 0x0000FF00, 0x00FF0000, ConvertRow24Bgr},
        {16, 0xF800, 0x07E0, 0x001F, ConvertRow565Rgb},
        {16, 0x001F, 0x07E0, 0xF800, ConvertRow565Bgr},
        {16, 0x7C00, 0x03E0, 0x001F, ConvertRow555Rgb},
        {16, 0x001F, 0x03E0, 0x7C00, ConvertRow555Bgr},
        {15, 0x7C00, 0x03E0, 0x001F, nullptr},  // 5-5-5 only when it says 16 bits
        {8, 0, 0, 0, nullptr},                  // palette
        {32, 0xFF000000, 0x00FF0000, 0x0000FF00, nullptr},
        {32, 0xF800, 0x07E0, 0x001F, nullptr},  // masks of another size
        {16, 0x00FF0000, 0x0000FF00, 0x000000FF, nullptr},
        {24, 0xF800, 0x07E0, 0x001F, nullptr},
        {16, 0xF800, 0x03E0, 0x001F, nullptr},  // mixed layouts
        {16, 0x7C00, 0x07E0, 0x001F, nullptr},
        {16, 0x001F, 0x03E0, 0xF800, nullptr},
        {32, 0x00FF0000, 0x0000FF00, 0x000000FE, nullptr},
        {0, 0, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        // Compares function addresses; null means that no converter fits, which OpenDisplay's
        // tests expect to be reported as an unsupported format.
        EXPECT_EQ(SelectPixelConverter(c.bits, c.red, c.green, c.blue), c.expected)
            << c.bits << std::hex << " " << c.red << " " << c.green << " " << c.blue;
    }
}

}  // namespace
