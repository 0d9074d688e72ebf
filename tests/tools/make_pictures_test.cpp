// Tests of the pictures that pliv-make-data writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "assets/data_set.h"
#include "assets/jpeg_decoder.h"
#include "support/run_program.h"

namespace {

struct Picture {
    const char* name;
    int32_t width, height, components;
};

std::vector<Picture> ExpectedPictures() {
    std::vector<Picture> pictures;
    for (const char* name : BackgroundFileNames) {
        pictures.push_back({name, 640, 480, 3});
    }
    for (const SpriteFileName& sprite : SpriteFileNames) {
        pictures.push_back({sprite.colour, 128, 128, 3});
        pictures.push_back({sprite.alpha, 128, 128, 1});
    }
    return pictures;
}

TEST(MakePictures, WritesTheSameSeventeenPicturesAndTenAlphasOnEveryRun) {
    const std::string first = MakeTempFolder("pictures-first");
    const std::string second = MakeTempFolder("pictures-second");
    ASSERT_EQ(RunProgram({PLIV_MAKE_DATA, first}).status, 0);
    ASSERT_EQ(RunProgram({PLIV_MAKE_DATA, second}).status, 0);
    for (const Picture& picture : ExpectedPictures()) {
        const std::string path = first + "/" + picture.name;
        const std::string bytes = ReadFileBytes(path);
        ASSERT_FALSE(bytes.empty()) << picture.name;
        EXPECT_EQ(bytes, ReadFileBytes(second + "/" + picture.name)) << picture.name;
        const DecodedJpeg image = DecodeJpegFile(path.c_str());
        EXPECT_EQ(image.width, picture.width) << picture.name;
        EXPECT_EQ(image.height, picture.height) << picture.name;
        EXPECT_EQ(image.components, picture.components) << picture.name;
        std::free(image.samples);
    }
}

// Mean red, green and blue of a decoded colour picture.
std::array<double, 3> MeanColour(const std::string& path) {
    const DecodedJpeg image = DecodeJpegFile(path.c_str());
    std::array<double, 3> sum{};
    const size_t count = static_cast<size_t>(image.width) * image.height;
    for (size_t i = 0; i < count * 3; ++i) {
        sum[i % 3] += image.samples[i];
    }
    std::free(image.samples);
    return {sum[0] / count, sum[1] / count, sum[2] / count};
}

TEST(MakePictures, BackgroundsDifferAndSpritesFadeOutBeforeTheirEdges) {
    const std::string data = std::string(PLIV_DATA_DIR) + "/";
    // Neighbours in the fade order differ clearly in colour, so each
    // cross-fade shows.
    for (int32_t k = 0; k < BackgroundSlotCount; ++k) {
        const auto a = MeanColour(data + BackgroundFileNames[k]);
        const auto b = MeanColour(data + BackgroundFileNames[(k + 1) % BackgroundSlotCount]);
        const double distance =
            std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
        EXPECT_GT(distance, 20) << BackgroundFileNames[k];
    }
    // The alpha is zero along the border, so no edge of the square shows, and
    // opaque enough in the middle to be seen.
    for (const SpriteFileName& sprite : SpriteFileNames) {
        const std::string path = data + sprite.alpha;
        const DecodedJpeg alpha = DecodeJpegFile(path.c_str());
        for (int32_t i = 0; i < 128; ++i) {
            for (const int32_t at : {i, 127 * 128 + i, i * 128, i * 128 + 127}) {
                const int32_t row = at / 128, column = at % 128;
                ASSERT_EQ(alpha.samples[row * 128 * 3 + column], 0)
                    << path << " " << column << "," << row;
            }
        }
        int32_t most = 0;
        double sum = 0;
        for (int32_t row = 0; row < 128; ++row) {
            for (int32_t column = 0; column < 128; ++column) {
                most = std::max<int32_t>(most, alpha.samples[row * 128 * 3 + column]);
                sum += alpha.samples[row * 128 * 3 + column];
            }
        }
        EXPECT_GT(most, 200) << path;
        // Not a faint smudge: enough of the square is covered to be seen.
        EXPECT_GT(sum / (128 * 128), 18.0) << path;
        std::free(alpha.samples);
    }
}

// The sampling factors of each component in a baseline JPEG's frame header.
std::vector<int> SamplingFactors(const std::string& bytes) {
    std::vector<int> factors;
    const size_t frame = bytes.find("\xFF\xC0");
    if (frame == std::string::npos || frame + 10 > bytes.size()) {
        return factors;
    }
    const int components = static_cast<uint8_t>(bytes[frame + 9]);
    for (int c = 0; c < components && frame + 12 + 3 * c < bytes.size(); ++c) {
        factors.push_back(static_cast<uint8_t>(bytes[frame + 11 + 3 * c]));
    }
    return factors;
}

// Smooth gradients would show blocks with colour at half resolution: every
// background keeps its colour at full resolution (1x1 for every component).
TEST(MakePictures, BackgroundsKeepTheirColourAtFullResolution) {
    for (const char* name : BackgroundFileNames) {
        const std::string path = std::string(PLIV_DATA_DIR) + "/" + name;
        EXPECT_EQ(SamplingFactors(ReadFileBytes(path)), (std::vector<int>{0x11, 0x11, 0x11}))
            << path;
    }
}

}  // namespace
