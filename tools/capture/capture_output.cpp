#include "capture_output.h"

#include <png.h>

#include <cerrno>
#include <cstring>

namespace {

uint8_t Red(PackedPixel p) {
    return static_cast<uint8_t>(p >> 16);
}
uint8_t Green(PackedPixel p) {
    return static_cast<uint8_t>(p >> 8);
}
uint8_t Blue(PackedPixel p) {
    return static_cast<uint8_t>(p);
}

void ReportWriteError(const std::string& path) {
    std::fprintf(stderr, "pliv-capture: can't write \"%s\": %s\n", path.c_str(),
                 std::strerror(errno));
}

void PutLittleEndian(std::vector<uint8_t>& bytes, uint32_t value, int size) {
    for (int i = 0; i < size; ++i) {
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

}  // namespace

bool WriteFramePng(const std::string& path, const PackedPixel* frame) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        ReportWriteError(path);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<uint8_t> row(ScreenWidth * 3);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        std::fprintf(stderr, "pliv-capture: can't write \"%s\"\n", path.c_str());
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, ScreenWidth, ScreenHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int32_t y = 0; y < ScreenHeight; ++y) {
        const PackedPixel* source = frame + y * ScreenWidth;
        for (int32_t x = 0; x < ScreenWidth; ++x) {
            row[x * 3] = Red(source[x]);
            row[x * 3 + 1] = Green(source[x]);
            row[x * 3 + 2] = Blue(source[x]);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (std::fclose(file) != 0) {
        ReportWriteError(path);
        return false;
    }
    return true;
}

void WriteY4mHeader(std::FILE* out, uint32_t fps) {
    std::fprintf(out, "YUV4MPEG2 W%d H%d F%u:1 Ip A1:1 C444\n", ScreenWidth, ScreenHeight, fps);
}

bool WriteY4mFrame(std::FILE* out, const PackedPixel* frame) {
    static uint8_t planes[3 * FrameWords];
    for (int32_t i = 0; i < FrameWords; ++i) {
        const int32_t r = Red(frame[i]);
        const int32_t g = Green(frame[i]);
        const int32_t b = Blue(frame[i]);
        planes[i] = static_cast<uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
        planes[FrameWords + i] =
            static_cast<uint8_t>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
        planes[2 * FrameWords + i] =
            static_cast<uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
    }
    std::fputs("FRAME\n", out);
    return std::fwrite(planes, 1, sizeof planes, out) == sizeof planes && std::fflush(out) == 0;
}

bool WriteWav(const std::string& path, int32_t rate, int32_t channels,
              const std::vector<int16_t>& samples) {
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * sizeof(int16_t));
    std::vector<uint8_t> header;
    header.insert(header.end(), {'R', 'I', 'F', 'F'});
    PutLittleEndian(header, 36 + dataBytes, 4);
    header.insert(header.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLittleEndian(header, 16, 4);
    PutLittleEndian(header, 1, 2);
    PutLittleEndian(header, static_cast<uint32_t>(channels), 2);
    PutLittleEndian(header, static_cast<uint32_t>(rate), 4);
    PutLittleEndian(header, static_cast<uint32_t>(rate * channels * 2), 4);
    PutLittleEndian(header, static_cast<uint32_t>(channels * 2), 2);
    PutLittleEndian(header, 16, 2);
    header.insert(header.end(), {'d', 'a', 't', 'a'});
    PutLittleEndian(header, dataBytes, 4);

    std::vector<uint8_t> data;
    data.reserve(dataBytes);
    for (int16_t sample : samples) {
        PutLittleEndian(data, static_cast<uint16_t>(sample), 2);
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        ReportWriteError(path);
        return false;
    }
    const bool written = std::fwrite(header.data(), 1, header.size(), file) == header.size() &&
                         std::fwrite(data.data(), 1, data.size(), file) == data.size();
    if (std::fclose(file) != 0 || !written) {
        ReportWriteError(path);
        return false;
    }
    return true;
}
