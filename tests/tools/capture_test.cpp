// Tests of pliv-capture run as a user runs it: frames, options, sound and failures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "assets/data_set.h"
#include "assets/ogg_pages.h"
#include "capture/capture_output.h"
#include "compositing/frame_store.h"
#include "support/capture_expected.h"

namespace {

// What a PNG file holds, as ReadPng finds it. Size and pixels come from a read that converts to
// 8-bit RGB, while bitDepth and colourType are taken from the file's own header, so a palette or
// 16-bit file can't pass for plain RGB. No PNG colour type is -1, so a picture that couldn't be
// read fails the comparisons too.
struct Picture {
    uint32_t width = 0, height = 0;
    int bitDepth = 0, colourType = -1;
    std::vector<PackedPixel> pixels;  // red in 16-23, green 8-15, blue 0-7
};

// Reads the file twice: libpng's simplified interface checks it and gives the pixels, and the
// lower-level one gives the stored depth and colour type, which the simplified one converts away.
// An unreadable file fails the running test and gives an empty picture, so the caller's later
// comparisons still run.
Picture ReadPng(const std::string& path) {
    Picture picture;
    png_image image{};
    // libpng's simplified calls refuse an image whose version isn't set, so this comes before the
    // first of them.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        ADD_FAILURE() << "unreadable PNG " << path;
        return picture;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_read_info(png, info);
    picture.bitDepth = png_get_bit_depth(png, info);
    picture.colourType = png_get_color_type(png, info);
    // Closing the file is left to the caller of png_init_io, hence the fclose after the reader is
    // destroyed.
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);

    // The format has to be set before PNG_IMAGE_SIZE, which reckons the buffer from it: 640 x 480
    // x 3 = 921600 bytes for an unscaled frame.
    image.format = PNG_FORMAT_RGB;
    picture.width = image.width;
    picture.height = image.height;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means rows without padding, which the loop below counts on when it walks
    // the bytes in threes. The call also frees what the begin call set up.
    png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr);
    // Bytes 0x12, 0x34, 0x56 become the pixel 0x123456, the order in which ComposeExpected's
    // pixels are compared.
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
        picture.pixels.push_back(static_cast<PackedPixel>(rgb[i]) << 16 |
                                 static_cast<PackedPixel>(rgb[i + 1]) << 8 | rgb[i + 2]);
    }
    return picture;
}

TEST(Capture, WritesTheComposedFrameAsAnRgbPng) {
    const std::string out = MakeTempFolder("capture-one");
    // No --frames is given: exactly one file is expected, so the check below looks for the absence
    // of a second.
    const ProgramResult run =
        Capture({"--start", "13500", "--time-of-day", "12:00:00.000", "--output", out});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const Picture picture = ReadPng(out + "/000000.png");
    EXPECT_EQ(picture.width, 640u);
    EXPECT_EQ(picture.height, 480u);
    EXPECT_EQ(picture.bitDepth, 8);
    EXPECT_EQ(picture.colourType, PNG_COLOR_TYPE_RGB);
    EXPECT_EQ(picture.pixels, ComposeExpected(13500, {12, 0, 0, 0}));
    EXPECT_FALSE(std::filesystem::exists(out + "/000001.png"));

    // A second run into a folder of its own has to give the same bytes, not just the same pixels,
    // so nothing that differs from run to run, such as the time of writing, may get into the PNG.
    const std::string again = MakeTempFolder("capture-again");
    ASSERT_EQ(
        Capture({"--start", "13500", "--time-of-day", "12:00:00.000", "--output", again}).status,
        0);
    EXPECT_EQ(ReadFileBytes(out + "/000000.png"), ReadFileBytes(again + "/000000.png"));
}

TEST(Capture, NumbersFramesAndWrapsTheClockAndTheDay) {
    const std::string out = MakeTempFolder("capture-wrap");
    // The start is 6 ms short of 2^32, and the time of day 10 ms short of midnight, so both wrap
    // between the first frame and the second: 4294967290 + 16 - 4294967296 = 10, and 59.990 s + 16
    // ms is 6 ms into the next day.
    const ProgramResult run = Capture({"--start", "4294967290", "--frames", "3", "--fps", "60",
                                       "--time-of-day", "23:59:59.990", "--output", out});
    ASSERT_EQ(run.status, 0) << run.err;
    struct Expected {
        const char* file;
        uint32_t frameTime;
        LocalTime timeOfDay;
    };
    // Each frame's time is reckoned from its number and rounded down: 1000 / 60 is 16 and 2000 /
    // 60 is 33. Adding 16 ms twice would give 32, and the last frame would stand at 26 instead of
    // 27.
    const Expected frames[] = {
        {"000000.png", 4294967290u, {23, 59, 59, 990}},
        {"000001.png", 10u, {0, 0, 0, 6}},   // + 16 ms
        {"000002.png", 27u, {0, 0, 0, 23}},  // + 33 ms
    };
    for (const Expected& frame : frames) {
        EXPECT_EQ(ReadPng(out + "/" + frame.file).pixels,
                  ComposeExpected(frame.frameTime, frame.timeOfDay))
            << frame.file;
    }
    EXPECT_FALSE(std::filesystem::exists(out + "/000003.png"));
}

TEST(Capture, StreamsYuv4mpegToStandardOutput) {
    const ProgramResult run = Capture({"--frames", "2", "--fps", "30", "--output", "-"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string header = "YUV4MPEG2 W640 H480 F30:1 Ip A1:1 C444\n";
    // The offsets below are counted from the end of this header, so a different one ends the test
    // here.
    ASSERT_EQ(run.out.substr(0, header.size()), header);
    // The 6 bytes of "FRAME\n" and three planes of full size, since C444 keeps colour at every
    // pixel: 921606 bytes. The exact total below also shows that no message got mixed into the
    // stream.
    const size_t frameBytes = 6 + 3 * 640 * 480;
    EXPECT_EQ(run.out.size(), header.size() + 2 * frameBytes);
    EXPECT_EQ(run.out.substr(header.size(), 6), "FRAME\n");
    EXPECT_EQ(run.out.substr(header.size() + frameBytes, 6), "FRAME\n");
}

TEST(Capture, RejectsBadArgumentsWithAUsageLine) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    // Several values lie just past an edge: 4294967296 is 2^32, one more than a 32-bit start can
    // hold, and 24:00 and 12:60 are one past the last hour and minute. An unknown option is named
    // as such even when it comes last with no value after it.
    const Case cases[] = {
        {{"--fps", "0"}, "--fps takes"},
        {{"--fps", "sixty"}, "--fps takes"},
        {{"--frames", "0"}, "--frames takes"},
        {{"--frames", "-3"}, "--frames takes"},
        {{"--frames=0"}, "--frames takes"},
        {{"--start", "4294967296"}, "--start takes"},
        {{"--start", ""}, "--start needs a value"},
        {{"--time-of-day", "24:00:00.000"}, "--time-of-day takes"},
        {{"--time-of-day", "12:00:00"}, "--time-of-day takes"},
        {{"--time-of-day", "12:60:00.000"}, "--time-of-day takes"},
        {{"--output"}, "--output needs a value"},
        {{"--bogus", "1"}, "unknown argument --bogus"},
        {{"--frames", "2", "--bogus"}, "unknown argument --bogus"},
        {{"--bogus=1"}, "unknown argument --bogus=1"},
        {{"startat(5)"}, "unknown argument startat(5)"},
        {{"--scale", "0"}, "--scale takes a factor from 1 to 4"},
        {{"--scale", "5"}, "--scale takes a factor from 1 to 4"},
        {{"--quality", "52"}, "--quality takes"},
        {{"--loops", "0"}, "--loops takes"},
        {{"--frames", "2", "--loops", "1"}, "give one"},
        {{"--no-sound=yes"}, "--no-sound takes no value"},
        {{"--output", "demo.avi"}, "unknown extension; .mkv, .mp4 make a video"},
    };
    for (const Case& c : cases) {
        const ProgramResult run = Capture(c.args);
        // Bad arguments end with status 2; a run that fails over its files or its sound ends with
        // 1, as the later tests expect.
        EXPECT_EQ(run.status, 2) << c.args[0];
        // rfind with position 0 can match only at the very start, so this tests a prefix without
        // searching the rest.
        EXPECT_EQ(run.err.rfind("pliv-capture: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("usage: pliv-capture"), std::string::npos) << run.err;
        // The first line break has to be the last character, which makes the message a single
        // line. Empty output would satisfy this comparison, as both sides become npos, but the
        // prefix check above fails on it.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    }
}

TEST(Capture, PrintsHelpAndVersionOnStandardOutput) {
    const ProgramResult help = Capture({"--help"});
    EXPECT_EQ(help.status, 0);
    // Help that was asked for goes to standard output with status 0, while the usage line after a
    // bad argument goes to standard error.
    EXPECT_EQ(help.out.rfind("usage: pliv-capture", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
    const ProgramResult version = Capture({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("pliv-capture ", 0), 0u) << version.out;
    EXPECT_NE(version.out.find("libavcodec"), std::string::npos) << version.out;
}

TEST(Capture, TakesOptionsWrittenWithAnEqualsSign) {
    const std::string out = MakeTempFolder("capture-equals");
    const ProgramResult run = Capture({"--frames=2", "--start=13500", "--output=" + out});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ListFolder(out), (std::vector<std::string>{"000000.png", "000001.png"}));
    // Without --time-of-day the frame is compared with one composed for midnight.
    EXPECT_EQ(ReadPng(out + "/000000.png").pixels, ComposeExpected(13500, {0, 0, 0, 0}));
}

TEST(Capture, ScalingRepeatsEachPixelInASquare) {
    const std::string out = MakeTempFolder("capture-scale");
    ASSERT_EQ(Capture({"--start", "3000", "--scale", "2", "--output", out}).status, 0);
    const Picture picture = ReadPng(out + "/000000.png");
    ASSERT_EQ(picture.width, 1280u);
    ASSERT_EQ(picture.height, 960u);
    const std::vector<PackedPixel> frame = ComposeExpected(3000, {0, 0, 0, 0});
    // Sized from the picture read, which the two assertions above have fixed at 1280 x 960, so the
    // loops stay within it.
    std::vector<PackedPixel> expected(picture.pixels.size());
    for (size_t y = 0; y < 960; ++y) {
        for (size_t x = 0; x < 1280; ++x) {
            // Whole-number division maps each 2 x 2 square to one source pixel: x 1278 and 1279 in
            // rows 958 and 959 all read column 639 of row 479, the last of the frame.
            expected[y * 1280 + x] = frame[(y / 2) * 640 + x / 2];
        }
    }
    // Compared as a bool, so a mismatch doesn't print over a million pixels.
    EXPECT_TRUE(picture.pixels == expected);

    // The Y4M stream is scaled alike.
    const ProgramResult stream = Capture({"--scale", "3", "--output", "-"});
    ASSERT_EQ(stream.status, 0) << stream.err;
    EXPECT_EQ(stream.out.rfind("YUV4MPEG2 W1920 H1440 ", 0), 0u);
}

TEST(Capture, LoopsSpanWholePassesOfTheSoundtrack) {
    // 50.4 s of soundtrack at 1 frame a second: the 51st frame reaches past its end.
    const std::string out = MakeTempFolder("capture-loops");
    const ProgramResult run = Capture({"--loops", "1", "--fps", "1", "--output", out});
    ASSERT_EQ(run.status, 0) << run.err;
    // Frames stand at 0 to 50 s. The one at 50 s begins before the sound ends at 50.4 s, so the
    // count is rounded up and the tail of the sound is kept. Numbering from 0 makes the last file
    // 000050.
    EXPECT_EQ(ListFolder(out).size(), 51u);
    EXPECT_EQ(ListFolder(out).back(), "000050.png");
}

// A copy of the data set whose soundtrack is replaced, or left out when empty.
std::string MakeDataWithSoundtrack(const std::string& name, const std::string& soundtrack) {
    const std::string data = MakeTempFolder(name);
    // The links store the target just as it's written, so PLIV_DATA_DIR has to be an absolute
    // path: a relative one would be looked up from the new folder.
    for (const char* entry : {ImageFolderName, ModelFileName, MotionFileName}) {
        std::filesystem::create_symlink(std::filesystem::path(PLIV_DATA_DIR) / entry,
                                        std::filesystem::path(data) / entry);
    }
    if (!soundtrack.empty()) {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a program is started on it.
        std::ofstream(data + "/" + SoundtrackFileName, std::ios::binary) << soundtrack;
    }
    return data;
}

// The generated soundtrack with its stream header claiming another sample rate.
std::string SoundtrackClaimingRate(uint32_t rate) {
    std::string ogg = ReadFileBytes(std::string(PLIV_DATA_DIR) + "/" + SoundtrackFileName);
    // The first two are places in an Ogg page, whose segment table follows the count at byte 27.
    // The third is counted from the start of the Vorbis identification header: 7 bytes of type and
    // name, 4 of version and 1 of channels come before the rate.
    constexpr size_t ChecksumAt = 22, SegmentCountAt = 26, RateInHeader = 12;
    // Read as unsigned, since a plain char may be signed and a value above 127 would turn into a
    // huge size.
    const size_t segments = static_cast<uint8_t>(ogg[SegmentCountAt]);
    // The page is its fixed 27 bytes, the segment table and the segments themselves. With the one
    // 30-byte identification header in it, that is 27 + 1 + 30 = 58 bytes.
    size_t pageBytes = SegmentCountAt + 1 + segments;
    for (size_t i = 0; i < segments; ++i) {
        pageBytes += static_cast<uint8_t>(ogg[SegmentCountAt + 1 + i]);
    }
    const size_t header = ogg.find("\x01vorbis");
    for (int i = 0; i < 4; ++i) {
        // Lowest byte first, as Vorbis stores it: 48000 is 0xBB80 and becomes 80 BB 00 00.
        ogg[header + RateInHeader + i] = static_cast<char>(rate >> (8 * i));
    }
    // Ogg readers drop a page whose checksum doesn't match, so it has to be reckoned again after
    // the rate is changed. The old checksum still stands in the page here, and Ogg defines the sum
    // with that field taken as zero.
    const uint32_t crc =
        ComputeOggPageChecksum(reinterpret_cast<const uint8_t*>(ogg.data()), pageBytes);
    for (int i = 0; i < 4; ++i) {
        ogg[ChecksumAt + i] = static_cast<char>(crc >> (8 * i));
    }
    return ogg;
}

TEST(Capture, ChecksTheSoundtrackAndTheWavBeforeRendering) {
    const std::string out = MakeTempFolder("capture-sound-checks");
    const std::string noSound = MakeDataWithSoundtrack("data-without-sound", "");
    const std::string notOgg = MakeDataWithSoundtrack("data-bad-sound", "not an ogg stream");
    // Seeking through this file once made libogg copy a negative length.
    const std::string damaged = MakeDataWithSoundtrack(
        "data-damaged-sound",
        ReadFileBytes(std::string(PLIV_REPRODUCERS) + "/soundtrack-ogg-pagein-negative-size.ogg"));
    struct Case {
        std::string data;
        std::vector<std::string> args;
        std::string says;
    };
    const Case cases[] = {
        {noSound,
         {"--output", out + "/demo.mkv"},
         "quarva.ogg\": No such file or directory; --no-sound captures the picture alone"},
        {noSound,
         {"--output", out + "/frames", "--audio", out + "/sound.wav"},
         "quarva.ogg\": No such file or directory"},
        {notOgg, {"--output", out + "/demo.mp4"}, "quarva.ogg\": not an Ogg Vorbis stream"},
        {damaged,
         {"--output", out + "/demo.mkv"},
         "quarva.ogg\": damaged at byte 4412: a second stream starts before the first one ends"},
        {PLIV_DATA_DIR,
         {"--output", out + "/frames", "--audio", out + "/missing/sound.wav"},
         "can't write \"" + out + "/missing/sound.wav\": No such file or directory"},
        {PLIV_DATA_DIR,
         {"--output", out + "/missing/demo.mkv"},
         "can't write \"" + out + "/missing/demo.mkv\": No such file or directory"},
    };
    for (const Case& c : cases) {
        // The program is run directly, so that each case can name its own data folder.
        std::vector<std::string> args = {PLIV_CAPTURE, "--data", c.data, "--frames", "3"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramResult run = RunProgram(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.rfind("pliv-capture: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
        // The cases share this folder, and it has to be empty after each one: not even the frames
        // folder may have been made. Something left by one case would fail those after it as well.
        EXPECT_EQ(ListFolder(out), std::vector<std::string>{}) << "nothing rendered or left";
    }

    // Without a soundtrack a silent video can still be made.
    const ProgramResult silent = RunProgram(
        {PLIV_CAPTURE, "--data", noSound, "--no-sound", "--output", out + "/silent.mkv"});
    EXPECT_EQ(silent.status, 0) << silent.err;
}

TEST(Capture, RefusesSoundtracksAtRatesNoWavHolds) {
    const std::string out = MakeTempFolder("capture-rates");
    // One below and one above the range, and rates that break 32-bit sums: 1100000000 Hz at 4
    // bytes a frame is more than 2^32 bytes a second, and 3000000000 is negative as a signed
    // 32-bit number. The message has to show the rate unchanged.
    for (uint32_t rate : {1u, 7999u, 384001u, 1100000000u, 3000000000u}) {
        const std::string data = MakeDataWithSoundtrack("data-rate-" + std::to_string(rate),
                                                        SoundtrackClaimingRate(rate));
        const ProgramResult run = RunProgram({PLIV_CAPTURE, "--data", data, "--frames", "2",
                                              "--output", out, "--audio", out + "/sound.wav"});
        EXPECT_EQ(run.status, 1) << rate;
        EXPECT_NE(run.err.find("quarva.ogg\" plays at " + std::to_string(rate) +
                               " Hz; 8000 to 384000 Hz can be captured"),
                  std::string::npos)
            << run.err;
        EXPECT_FALSE(std::filesystem::exists(out + "/sound.wav"));
    }
    // The same patch at a rate in range still plays.
    const std::string data = MakeDataWithSoundtrack("data-rate-ok", SoundtrackClaimingRate(48000));
    const ProgramResult run = RunProgram({PLIV_CAPTURE, "--data", data, "--frames", "2", "--output",
                                          out, "--audio", out + "/sound.wav"});
    EXPECT_EQ(run.status, 0) << run.err;
    // Two frames at 60 a second take 48000 * 2 / 60 = 1600 sound frames of 4 bytes, which with the
    // 44-byte header makes 6444. The multiplication has to come first, as 2 / 60 is 0 in whole
    // numbers.
    EXPECT_EQ(ReadFileBytes(out + "/sound.wav").size(), 44u + 48000 * 2 / 60 * 4);
}

TEST(Capture, WavHeaderSwitchesToRf64PastFourGibibytes) {
    struct Case {
        uint64_t frames;
        const char* riff;
        size_t headerBytes;
    };
    // The RIFF size is 36 plus the data. 2^30 - 10 frames give 4294967292, which fits in 32 bits;
    // one frame more gives 4294967296, which doesn't. Only the header is made, so no gigabytes are
    // written. The RF64 header is 36 bytes longer for its ds64 chunk.
    const Case cases[] = {
        {44100, "RIFF", 44},
        // 36 + 4 bytes a frame: the RIFF size field's last whole frame, and one more.
        {(uint64_t{1} << 30) - 10, "RIFF", 44},
        {(uint64_t{1} << 30) - 9, "RF64", 80},
        {uint64_t{3} << 30, "RF64", 80},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> header = MakeWavHeader(44100, 2, c.frames);
        ASSERT_EQ(header.size(), c.headerBytes) << c.frames;
        EXPECT_EQ(std::string(header.begin(), header.begin() + 4), c.riff);
        // Reads a little-endian number by starting at its highest byte. The size asserted above
        // keeps the places read within the header.
        const auto read = [&](size_t at, int bytes) {
            uint64_t value = 0;
            for (int i = bytes - 1; i >= 0; --i) {
                value = value << 8 | header[at + i];
            }
            return value;
        };
        const uint64_t dataBytes = c.frames * 4;
        if (c.headerBytes == 44) {
            EXPECT_EQ(read(4, 4), 36 + dataBytes);
            EXPECT_EQ(read(40, 4), dataBytes);
        } else {
            // In RF64 the 32-bit sizes are filled with ones, which sends a reader to the 64-bit
            // sizes in the ds64 chunk. The 72 below is the 80-byte header less the 8 bytes that
            // the RIFF size leaves out.
            EXPECT_EQ(read(4, 4), 0xFFFFFFFFu);
            EXPECT_EQ(std::string(header.begin() + 12, header.begin() + 16), "ds64");
            EXPECT_EQ(read(20, 8), 72 + dataBytes) << "whole file less 8 bytes";
            EXPECT_EQ(read(28, 8), dataBytes);
            EXPECT_EQ(read(36, 8), c.frames);
            EXPECT_EQ(read(76, 4), 0xFFFFFFFFu);
        }
    }
}

// pliv-capture with a limit on the size of the files it writes, so that a
// write fails as it does on a full disk.
ProgramResult CaptureWithFileLimit(const std::vector<std::string>& args) {
    // With XFSZ ignored, which lasts through exec, a write past the limit fails with an error
    // instead of killing the program. The word after the script becomes $0, so exec runs
    // pliv-capture with the rest as its arguments. Standard output goes to /dev/null, which the
    // file limit doesn't touch, so a stream sent there can't be what fails.
    std::vector<std::string> argv = {
        "/bin/sh",    "-c",     "ulimit -f 64 && trap '' XFSZ && exec \"$0\" \"$@\" >/dev/null",
        PLIV_CAPTURE, "--data", PLIV_DATA_DIR};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv);
}

TEST(Capture, AFailedWriteNamesTheFileAndLeavesNothingBehind) {
    const std::string out = MakeTempFolder("capture-full");
    struct Case {
        std::vector<std::string> args;
        std::string named;
    };
    // The frames case names only the start of a file name, as either of the two PNGs may be the
    // one that passes the limit. In the last case only the WAV is a regular file.
    const Case cases[] = {
        {{"--frames", "2", "--output", out + "/frames"}, out + "/frames/00000"},
        {{"--frames", "30", "--output", out + "/demo.mkv"}, out + "/demo.mkv"},
        {{"--frames", "90", "--output", out + "/demo.mp4"}, out + "/demo.mp4"},
        {{"--frames", "60", "--output", "-", "--audio", out + "/sound.wav"}, out + "/sound.wav"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        const ProgramResult run = CaptureWithFileLimit(args);
        EXPECT_EQ(run.status, 1) << c.named << ": " << run.err;
        EXPECT_EQ(run.err.rfind("pliv-capture: can't write \"" + c.named, 0), 0u) << run.err;
        EXPECT_NE(run.err.find("File too large\n"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
        std::vector<std::string> left = ListFolder(out);
        // The frames folder itself may stay, but no file in it, finished or partial.
        if (!left.empty() && left[0] == "frames") {
            left = ListFolder(out + "/frames");
        }
        EXPECT_EQ(left, std::vector<std::string>{}) << c.named;
        // Gives the next case an empty folder again; does nothing when there is no frames folder.
        std::filesystem::remove_all(out + "/frames");
    }
}

TEST(Capture, AFullStandardOutputIsReported) {
    const std::string scratch = MakeTempFolder("capture-dev-full");
    // Every write to /dev/full fails as on a full disk, so standard output has to be that device
    // and not something the test collects.
    const pid_t child = StartProgram({PLIV_CAPTURE, "--data", PLIV_DATA_DIR, "--output", "-"}, {},
                                     "", "/dev/full", scratch + "/err");
    int status = 0;
    waitpid(child, &status, 0);
    // An exit status exists only if the program ended by itself; one killed by a signal fails
    // here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(ReadFileBytes(scratch + "/err"),
              "pliv-capture: can't write standard output: No space left on device\n");
}

// A symbolic link is written through to the file it names, and a path that
// is not a regular file (a pipe here; /dev/null alike) is written in place:
// renaming a finished file onto either would replace the link, the pipe or
// the device itself.
TEST(Capture, WritesThroughLinksAndIntoPipesInPlace) {
    const std::string out = MakeTempFolder("capture-links");
    // The arguments differ only in the WAV's path, so each run should give the same sound and can
    // be compared with the direct one.
    const auto captureSoundTo = [&out](const std::string& wav) {
        return RunProgram({PLIV_CAPTURE, "--data", PLIV_DATA_DIR, "--frames", "3", "--output",
                           out + "/frames", "--audio", wav});
    };
    const ProgramResult direct = captureSoundTo(out + "/direct.wav");
    ASSERT_EQ(direct.status, 0) << direct.err;
    const std::string expected = ReadFileBytes(out + "/direct.wav");
    // Makes sure the reference is a real WAV, so that the comparisons below can't succeed on two
    // empty files.
    ASSERT_EQ(expected.rfind("RIFF", 0), 0u);

    std::ofstream(out + "/target.wav") << "older contents";
    std::filesystem::create_symlink(out + "/target.wav", out + "/link.wav");
    const ProgramResult linked = captureSoundTo(out + "/link.wav");
    EXPECT_EQ(linked.status, 0) << linked.err;
    EXPECT_TRUE(std::filesystem::is_symlink(out + "/link.wav"));
    EXPECT_EQ(ReadFileBytes(out + "/target.wav"), expected);

    // Three frames of sound fit the pipe's buffer, so the test holds both ends.
    const std::string pipe = out + "/pipe.wav";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // Open for reading and writing, the pipe has a reader when the program opens it, and keeps its
    // bytes after the program has closed it. Without O_NONBLOCK the loop below would hang on the
    // emptied pipe: the test's own writing end stays open, so no end of file comes.
    const int ends = open(pipe.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(ends, 0);
    const ProgramResult piped = captureSoundTo(pipe);
    EXPECT_EQ(piped.status, 0) << piped.err;
    std::string received;
    char chunk[4096];
    for (ssize_t got; (got = read(ends, chunk, sizeof chunk)) > 0;) {
        received.append(chunk, static_cast<size_t>(got));
    }
    close(ends);
    // A pipe can't be rewound, so equal bytes also show that the header carried its final sizes
    // from the start.
    EXPECT_EQ(received, expected);
    // symlink_status looks at the path itself without following a link, so a pipe replaced by a
    // regular file or a link would show.
    EXPECT_EQ(std::filesystem::symlink_status(pipe).type(), std::filesystem::file_type::fifo);
    // The whole listing is compared, so a temporary file left beside the outputs would fail it
    // too.
    EXPECT_EQ(ListFolder(out), (std::vector<std::string>{"direct.wav", "frames", "link.wav",
                                                         "pipe.wav", "target.wav"}));
}

}  // namespace
