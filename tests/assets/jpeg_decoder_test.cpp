// Tests of the JPEG decoder against libjpeg's own decoding, and of its refusals.
#include "assets/jpeg_decoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/platform.h"
#include "support/test_jpeg.h"

namespace {

using testing::Eq;
using testing::HasSubstr;

// The library's own decoding of the file, rows top first, packed without gaps.
std::vector<uint8_t> ReferenceDecode(const std::string& path, int* components) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errorManager;
    // The error handler has to be in place before the decompressor is created, since creating it
    // can already report an error. The library's standard handler ends the process on a fatal one.
    cinfo.err = jpeg_std_error(&errorManager);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    *components = cinfo.output_components;
    // The output fields are filled in by jpeg_start_decompress, so the row size can be worked out
    // only after it.
    const size_t rowBytes = static_cast<size_t>(cinfo.output_width) * cinfo.output_components;
    std::vector<uint8_t> samples(rowBytes * cinfo.output_height);
    // jpeg_read_scanlines moves `output_scanline` on, which makes it both the loop's counter and
    // the index of the row to fill.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = samples.data() + rowBytes * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    // The library takes it as an error to finish before every row has been read, so this must
    // follow the loop.
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    // The library's stdio source does not close the file it reads from, so that is left to do
    // here.
    std::fclose(file);
    return samples;
}

using DecodeJpegFileTest = JpegFolderTest;

TEST_F(DecodeJpegFileTest, ColourRowsArriveBottomFirstAsTheLibraryDecodesThem) {
    // Top row red, green; bottom row blue, white.
    const std::string path =
        WriteTestJpeg(Path("2x2.jpg"), 2, 2, 3, {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255});
    const DecodedJpeg image = DecodeJpegFile(path.c_str());
    ASSERT_EQ(image.width, 2);
    ASSERT_EQ(image.height, 2);
    EXPECT_EQ(image.components, 3);
    int components = 0;
    const std::vector<uint8_t> reference = ReferenceDecode(path, &components);
    // Bytes 0-5 are the file's bottom row, 6-11 its top row, bit for bit.
    const std::vector<uint8_t> bottom(image.samples, image.samples + 6);
    const std::vector<uint8_t> top(image.samples + 6, image.samples + 12);
    // A row is 2 pixels of 3 bytes, so the halves meet at byte 6, and they are compared crosswise
    // because the reference has its top row first. Both sides decode the same file, so the losses
    // of storing it are the same and the bytes can be compared exactly.
    EXPECT_EQ(bottom, std::vector<uint8_t>(reference.begin() + 6, reference.end()));
    EXPECT_EQ(top, std::vector<uint8_t>(reference.begin(), reference.begin() + 6));
    // These two checks do not lean on the reference: they fix the order of rows and of channels by
    // the colours that were written.
    EXPECT_GT(top[0], 200);     // red
    EXPECT_GT(bottom[2], 200);  // blue
    // The samples belong to the caller and are released with free, not delete.
    std::free(image.samples);
}

TEST_F(DecodeJpegFileTest, GreyRowsFillTheirFirstWidthBytesThreeWidthsApart) {
    // The width is no multiple of JPEG's 8-pixel block, so padding taken for picture data would
    // show. Rows lie 100 apart in value, so a misplaced row shows too; the largest sample, 2 * 100
    // + 9 * 5 = 245, still fits a byte.
    const int width = 10, height = 3;
    std::vector<uint8_t> grey;
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            grey.push_back(static_cast<uint8_t>(r * 100 + c * 5));
        }
    }
    const std::string path = WriteTestJpeg(Path("grey.jpg"), width, height, 1, grey);
    const DecodedJpeg image = DecodeJpegFile(path.c_str());
    ASSERT_EQ(image.width, width);
    ASSERT_EQ(image.height, height);
    EXPECT_EQ(image.components, 1);
    int components = 0;
    const std::vector<uint8_t> reference = ReferenceDecode(path, &components);
    ASSERT_EQ(components, 1);
    for (int r = 0; r < height; ++r) {
        // Rows start three widths apart even with one byte a pixel: file row 0 is at 2 * 30 = 60
        // and file row 2 at 0. The reference is packed, with its rows only 10 bytes apart.
        const uint8_t* row = image.samples + (height - 1 - r) * width * 3;
        EXPECT_EQ(std::vector<uint8_t>(row, row + width),
                  std::vector<uint8_t>(reference.begin() + r * width,
                                       reference.begin() + (r + 1) * width))
            << "file row " << r;
    }
    std::free(image.samples);
}

TEST_F(DecodeJpegFileTest, FileThatCannotBeOpenedNamesThePathAsPassedInAndTheReason) {
    // A path that goes on below a plain file makes the system answer "Not a directory", a second
    // reason that shows the text is not fixed.
    std::ofstream(Path("plain")) << "a file, not a folder";
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {"images/f1.jpg", "No such file or directory"},
        {Path("plain") + "/f1.jpg", "Not a directory"},
    };
    for (const auto& c : cases) {
        // Eq holds the child's whole error output to this one line, which, unlike the other
        // refusals here, does not start with the program's name.
        EXPECT_EXIT(DecodeJpegFile(c.path.c_str()), testing::ExitedWithCode(1),
                    Eq("can't open \"" + c.path + "\" for reading: " + c.reason + "\n"))
            << c.path;
    }
}

TEST_F(DecodeJpegFileTest, FileEndingEarlyWarnsAndStillDeliversEveryRow) {
    // Busy samples, so that most of the file is picture data and the cut
    // falls inside it, well after the headers.
    std::vector<uint8_t> noise(64 * 64 * 3);
    for (size_t i = 0; i < noise.size(); ++i) {
        // The product is taken before the shift, and the cast keeps bits 13 to 20 of it: sample 1
        // is 187. Neighbouring samples thus differ widely and compress badly, and the picture is
        // the same on each run.
        noise[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    }
    const std::string path = WriteTestJpeg(Path("whole.jpg"), 64, 64, 3, noise);
    std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
    // The child ends itself, so the exit code tells the cases apart: 0 when decoding returned with
    // the full size, 2 when it returned another size, and 1 when the decoder treated the early end
    // as an error.
    EXPECT_EXIT(
        {
            const DecodedJpeg image = DecodeJpegFile(path.c_str());
            std::exit(image.width == 64 && image.height == 64 ? 0 : 2);
        },
        testing::ExitedWithCode(0),
        HasSubstr("pliv: \"" + path + "\": Premature end of JPEG file\n"));
}

TEST_F(DecodeJpegFileTest, LibraryErrorsEndTheRunWithTheLibrarysMessageAfterThePath) {
    const std::string deep =
        WriteTestJpeg(Path("deep.jpg"), 8, 8, 3, FlatSamples(8, 8, {10, 20, 30}));
    // Only the header is made to claim 12 bits a sample; the picture was written with 8.
    PatchJpegPrecision(deep, 12);
    std::ofstream(Path("empty.jpg"), std::ios::binary) << "";
    // The message quotes the first two bytes of the file, here "n" and "o", 0x6e and 0x6f.
    std::ofstream(Path("text.jpg"), std::ios::binary) << "not a picture at all";
    const struct {
        const char* name;
        const char* message;
    } cases[] = {
        {"empty.jpg", "Empty input file"},
        {"text.jpg", "Not a JPEG file: starts with 0x6e 0x6f"},
        {"deep.jpg", "Unsupported JPEG data precision 12"},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(DecodeJpegFile(Path(c.name).c_str()), testing::ExitedWithCode(1),
                    Eq("pliv: \"" + Path(c.name) + "\": " + c.message + "\n"))
            << c.name;
    }
}

TEST_F(DecodeJpegFileTest, MessagesStartWithTheNameOfTheProgramThatLoads) {
    std::ofstream(Path("empty.jpg"), std::ios::binary) << "";
    // The name is global and the child process inherits it, so it is set before the child starts.
    // It must be put back afterwards, as other tests expect messages that start with "pliv".
    ProgramName = "pliv-capture";
    EXPECT_EXIT(DecodeJpegFile(Path("empty.jpg").c_str()), testing::ExitedWithCode(1),
                Eq("pliv-capture: \"" + Path("empty.jpg") + "\": Empty input file\n"));
    ProgramName = "pliv";
}

TEST_F(DecodeJpegFileTest, FourComponentFileIsRefusedBeforeAnyRowIsRead) {
    const std::string path =
        WriteTestJpeg(Path("cmyk.jpg"), 8, 8, 4, FlatSamples(8, 8, {10, 20, 30, 40}));
    EXPECT_EXIT(DecodeJpegFile(path.c_str()), testing::ExitedWithCode(1),
                Eq("pliv: can't decode \"" + path + "\": 4 components per pixel, only 1 or 3\n"));
}

// A few bytes can claim a picture of gigabytes. Such a header is refused
// before anything is allocated: with little memory left, the refusal comes
// and not the allocation's message.
TEST_F(DecodeJpegFileTest, HeaderClaimingTooLargeAPictureIsRefusedBeforeAllocating) {
    // The limits are 16384 a side and 67108864 pixels in all. 8193 by 8193 is 67125249 pixels and
    // 16384 by 4097 is 67125248, so both pass the side check and fail only on the product.
    const struct {
        uint16_t width;
        uint16_t height;
    } cases[] = {
        {65500, 65500}, {16385, 1},  // one column past the side limit
        {1, 16385},                  // one row past it
        {8193, 8193},                // both sides within, the pixels past 2^26
        {16384, 4097},               // the same from the widest side
    };
    const std::string path =
        WriteTestJpeg(Path("huge.jpg"), 8, 8, 3, FlatSamples(8, 8, {10, 20, 30}));
    for (const auto& c : cases) {
        // The one file is patched anew for each case, before the child that reads it starts.
        PatchJpegSize(path, c.width, c.height);
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        EXPECT_EXIT(
            {
                LimitAddressSpace(size_t{64} << 20);
                DecodeJpegFile(path.c_str());
            },
            testing::ExitedWithCode(1),
            Eq("pliv: \"" + path + "\" claims " + size +
               " pixels; a picture may have at most 16384 a side and 67108864 in all\n"))
            << size;
    }
}

TEST_F(DecodeJpegFileTest, LargestPictureTakenGivesTheAllocationMessageWhenMemoryRunsOut) {
    const std::string path =
        WriteTestJpeg(Path("large.jpg"), 8, 8, 3, FlatSamples(8, 8, {10, 20, 30}));
    // 16384 by 4096 is exactly 67108864 pixels, the most that is taken, so the size check lets it
    // through. Its samples need three times that, 201326592 bytes, which cannot fit in the 64 MiB
    // allowed, so the allocation fails instead.
    PatchJpegSize(path, 16384, 4096);
    EXPECT_EXIT(
        {
            LimitAddressSpace(size_t{64} << 20);
            DecodeJpegFile(path.c_str());
        },
        testing::ExitedWithCode(1), Eq("Couldn't allocate 201326592 bytes for image data\n"));
}

}  // namespace
