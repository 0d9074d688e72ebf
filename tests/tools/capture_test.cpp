#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "compositing/frame_store.h"
#include "driver/compose_frame.h"
#include "driver/demo_clock.h"
#include "driver/demo_main.h"
#include "platform/fake/fake_platform.h"
#include "tools/run_program.h"

namespace {

struct Picture {
    uint32_t width = 0, height = 0;
    int bitDepth = 0, colourType = -1;
    std::vector<PackedPixel> pixels;  // red in 16-23, green 8-15, blue 0-7
};

Picture ReadPng(const std::string& path) {
    Picture picture;
    png_image image{};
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
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);

    image.format = PNG_FORMAT_RGB;
    picture.width = image.width;
    picture.height = image.height;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr);
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
        picture.pixels.push_back(static_cast<PackedPixel>(rgb[i]) << 16 |
                                 static_cast<PackedPixel>(rgb[i + 1]) << 8 | rgb[i + 2]);
    }
    return picture;
}

// The demo's own frame routine, run in this process on the same data.
std::vector<PackedPixel> ComposeExpected(uint32_t frameTime, LocalTime timeOfDay) {
    FakePlatform fake;
    fake.system.localTime = timeOfDay;
    const std::filesystem::path home = std::filesystem::current_path();
    std::filesystem::current_path(PLIV_DATA_DIR);
    CompositionFrame = FrameStore;
    ClearFrame(CompositionFrame);
    LoadDemoData();
    std::filesystem::current_path(home);
    fake.system.counter = 0;
    StartClock();
    fake.system.counter = frameTime;
    ComposeFrame();
    return {CompositionFrame, CompositionFrame + FrameWords};
}

ProgramResult Capture(std::vector<std::string> args) {
    args.insert(args.begin(), {PLIV_CAPTURE, "--data", PLIV_DATA_DIR});
    return RunProgram(args);
}

TEST(Capture, WritesTheComposedFrameAsAnRgbPng) {
    const std::string out = MakeTempFolder("capture-one");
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

    const std::string again = MakeTempFolder("capture-again");
    ASSERT_EQ(
        Capture({"--start", "13500", "--time-of-day", "12:00:00.000", "--output", again}).status,
        0);
    EXPECT_EQ(ReadFileBytes(out + "/000000.png"), ReadFileBytes(again + "/000000.png"));
}

TEST(Capture, NumbersFramesAndWrapsTheClockAndTheDay) {
    const std::string out = MakeTempFolder("capture-wrap");
    const ProgramResult run = Capture({"--start", "4294967290", "--frames", "3", "--fps", "60",
                                       "--time-of-day", "23:59:59.990", "--output", out});
    ASSERT_EQ(run.status, 0) << run.err;
    struct Expected {
        const char* file;
        uint32_t frameTime;
        LocalTime timeOfDay;
    };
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
    ASSERT_EQ(run.out.substr(0, header.size()), header);
    const size_t frameBytes = 6 + 3 * 640 * 480;
    EXPECT_EQ(run.out.size(), header.size() + 2 * frameBytes);
    EXPECT_EQ(run.out.substr(header.size(), 6), "FRAME\n");
    EXPECT_EQ(run.out.substr(header.size() + frameBytes, 6), "FRAME\n");
}

TEST(Capture, RejectsBadArgumentsWithAUsageLine) {
    const std::vector<std::vector<std::string>> cases = {
        {"--fps", "0"},
        {"--fps", "sixty"},
        {"--frames", "0"},
        {"--frames", "-3"},
        {"--start", "4294967296"},
        {"--start", ""},
        {"--time-of-day", "24:00:00.000"},
        {"--time-of-day", "12:00:00"},
        {"--time-of-day", "12:60:00.000"},
        {"--output"},
        {"--bogus", "1"},
        {"startat(5)"},
    };
    for (const auto& args : cases) {
        const ProgramResult run = Capture(args);
        EXPECT_EQ(run.status, 2) << args[0];
        EXPECT_EQ(run.err.rfind("pliv-capture: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find("usage: pliv-capture"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    }
}

}  // namespace
