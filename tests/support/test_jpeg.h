// Small JPEG files written by the tests themselves with libjpeg's compressor.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <sys/resource.h>
#include <unistd.h>

#include "assets/image_slots.h"
#include "support/temp_folder.h"

// Channel-wise closeness of packed pixels, for colours that went through a
// JPEG encoder.
inline testing::AssertionResult Near(uint32_t actual, uint32_t expected, int tolerance = 3) {
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = static_cast<int>(actual >> shift & 0xFF);
        const int e = static_cast<int>(expected >> shift & 0xFF);
        if (std::abs(a - e) > tolerance) {
            return testing::AssertionFailure()
                   << std::hex << "0x" << actual << " is not near 0x" << expected;
        }
    }
    return testing::AssertionSuccess();
}

// A test that writes its pictures into a fresh folder of its own, removed
// after the test.
class JpegFolderTest : public testing::Test {
protected:
    std::string folder = MakeTempFolder(
        std::string("jpeg-") + testing::UnitTest::GetInstance()->current_test_info()->name());
    std::string Path(const std::string& name) const { return folder + "/" + name; }

    void TearDown() override { std::filesystem::remove_all(folder); }
};

// A folder of test pictures with the image slot table empty before and freed
// after each test.
class ImageSlotFolderTest : public JpegFolderTest {
protected:
    void SetUp() override {
        FreeImageSlots();
        ClearImageSlots();
    }
    void TearDown() override {
        FreeImageSlots();
        JpegFolderTest::TearDown();
    }
};

// Writes `samples` (rows top first, `components` bytes a pixel: 1 grey,
// 3 RGB, 4 CMYK) at quality 100 without chroma subsampling, so flat areas and
// 8-pixel blocks decode to nearly their own values.
inline std::string WriteTestJpeg(const std::string& path, int width, int height, int components,
                                 const std::vector<uint8_t>& samples) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errorManager;
    cinfo.err = jpeg_std_error(&errorManager);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    for (int c = 0; c < cinfo.num_components; ++c) {
        cinfo.comp_info[c].h_samp_factor = 1;
        cinfo.comp_info[c].v_samp_factor = 1;
    }
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(samples.data()) +
                       static_cast<size_t>(cinfo.next_scanline) * width * components;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(file);
    return path;
}

// A picture of one flat value per component.
inline std::vector<uint8_t> FlatSamples(int width, int height, std::vector<uint8_t> value) {
    std::vector<uint8_t> samples;
    for (int i = 0; i < width * height; ++i) {
        samples.insert(samples.end(), value.begin(), value.end());
    }
    return samples;
}

// Rewrites the height and width of a baseline frame header in place, so that
// a tiny file claims to be a huge picture.
inline void PatchJpegSize(const std::string& path, uint16_t width, uint16_t height) {
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    std::vector<uint8_t> bytes(std::filesystem::file_size(path));
    std::fread(bytes.data(), 1, bytes.size(), file);
    for (size_t i = 0; i + 9 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
            const uint8_t size[4] = {static_cast<uint8_t>(height >> 8),
                                     static_cast<uint8_t>(height), static_cast<uint8_t>(width >> 8),
                                     static_cast<uint8_t>(width)};
            std::fseek(file, static_cast<long>(i + 5), SEEK_SET);
            std::fwrite(size, 1, 4, file);
            break;
        }
    }
    std::fclose(file);
}

// Rewrites the sample precision of a baseline frame header in place.
inline void PatchJpegPrecision(const std::string& path, uint8_t bits) {
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    std::vector<uint8_t> bytes(std::filesystem::file_size(path));
    std::fread(bytes.data(), 1, bytes.size(), file);
    for (size_t i = 0; i + 4 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
            std::fseek(file, static_cast<long>(i + 4), SEEK_SET);
            std::fwrite(&bits, 1, 1, file);
            break;
        }
    }
    std::fclose(file);
}

// Lowers the address-space limit so that nothing much larger than `headroom`
// bytes can still be allocated in this (child) process.
inline void LimitAddressSpace(size_t headroom) {
    std::ifstream status("/proc/self/status");
    std::string key;
    size_t kilobytes = 0;
    while (status >> key) {
        if (key == "VmSize:") {
            status >> kilobytes;
            break;
        }
    }
    const rlim_t limit = kilobytes * 1024 + headroom;
    const rlimit bounds{limit, limit};
    setrlimit(RLIMIT_AS, &bounds);
}
