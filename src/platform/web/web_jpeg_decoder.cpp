// Decoding of one JPEG file in a browser: the file's bytes go to libjpeg-turbo
// compiled to WebAssembly (the page's instance of @cwasm/jpeg-turbo, with the
// library's default settings, as the native build's libjpeg has them), and
// the samples come back in the native decoder's layout.
#include <emscripten.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "assets/jpeg_decoder.h"
#include "platform/platform.h"

namespace {

// Reads the header of the `size` bytes at `bytes` into `header` (width,
// height, colour space); an outcome of JpegOutcome.
EM_JS(int, ReadPageJpegHeader, (const uint8_t* bytes, int size, int32_t* header),
      { return Module.web.jpeg.readHeader(bytes, size, header); });
// Decodes the bytes into `samples`, 1 or 3 a pixel, bottom row first, rows
// `rowBytes` apart; an outcome of JpegOutcome.
EM_JS(int, DecodePageJpeg,
      (const uint8_t* bytes, int size, int components, uint8_t* samples, int rowBytes),
      { return Module.web.jpeg.decode(bytes, size, components, samples, rowBytes); });

// Warned: decoded, after the library warned of damaged data.
enum JpegOutcome { Decoded, NotJpeg, Damaged, Warned };
enum HeaderField { HeaderWidth, HeaderHeight, HeaderColourSpace, HeaderFieldCount };
// TurboJPEG's colour spaces; CMYK and YCCK give four components.
enum TurboColourSpace { TurboRgb, TurboYcbcr, TurboGrey, TurboCmyk, TurboYcck };
constexpr int32_t CmykComponents = 4;
// The two bytes every JPEG file starts with.
constexpr uint8_t JpegStart[2] = {0xFF, 0xD8};

// The whole file, from malloc; the caller frees it.
uint8_t* ReadWholeFile(const char* path, size_t* size) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        const int reason = errno;
        ExitFatally(1, "can't open \"%s\" for reading: %s", path, std::strerror(reason));
    }
    std::fseek(file, 0, SEEK_END);
    const long length = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    uint8_t* bytes = static_cast<uint8_t*>(std::malloc(length > 0 ? length : 1));
    if (bytes == nullptr) {
        std::fclose(file);
        FailImageAllocation(static_cast<uint64_t>(length));
    }
    *size = std::fread(bytes, 1, static_cast<size_t>(length), file);
    std::fclose(file);
    return bytes;
}

// The library's reasons for giving up do not reach the page: the first bytes tell a file
// that is no JPEG at all, as the library would say it; anything else is
// damaged data.
[[noreturn]] void FailDecoding(const char* path, const uint8_t* bytes, size_t size, int outcome) {
    if (outcome == NotJpeg || size < sizeof JpegStart ||
        std::memcmp(bytes, JpegStart, sizeof JpegStart) != 0) {
        const unsigned first = size > 0 ? bytes[0] : 0;
        const unsigned second = size > 1 ? bytes[1] : 0;
        ExitFatally(1, "%s: \"%s\": Not a JPEG file: starts with 0x%02x 0x%02x", ProgramName, path,
                    first, second);
    }
    ExitFatally(1, "%s: \"%s\": damaged or incomplete JPEG data", ProgramName, path);
}

}  // namespace

DecodedJpeg DecodeJpegFile(const char* path) {
    size_t size = 0;
    uint8_t* bytes = ReadWholeFile(path, &size);
    const int sizeArgument = static_cast<int>(size);
    int32_t header[HeaderFieldCount] = {};
    const int headerOutcome = ReadPageJpegHeader(bytes, sizeArgument, header);
    if (headerOutcome != Decoded) {
        FailDecoding(path, bytes, size, headerOutcome);
    }
    const uint32_t width = static_cast<uint32_t>(header[HeaderWidth]);
    const uint32_t height = static_cast<uint32_t>(header[HeaderHeight]);
    const uint64_t pixels = uint64_t{width} * height;
    if (width > PictureSideLimit || height > PictureSideLimit || pixels > PicturePixelLimit) {
        std::free(bytes);
        ExitFatally(1,
                    "%s: \"%s\" claims %ux%u pixels; a picture may have at most %u a side "
                    "and %llu in all",
                    ProgramName, path, width, height, PictureSideLimit,
                    static_cast<unsigned long long>(PicturePixelLimit));
    }
    const int32_t colourSpace = header[HeaderColourSpace];
    if (colourSpace == TurboCmyk || colourSpace == TurboYcck) {
        std::free(bytes);
        ExitFatally(1, "%s: can't decode \"%s\": %d components per pixel, only 1 or 3", ProgramName,
                    path, CmykComponents);
    }
    const int32_t components = colourSpace == TurboGrey ? 1 : 3;
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    const size_t sampleBytes = rowBytes * height;
    uint8_t* samples = static_cast<uint8_t*>(std::malloc(sampleBytes > 0 ? sampleBytes : 1));
    if (samples == nullptr) {
        std::free(bytes);
        FailImageAllocation(sampleBytes);
    }
    const int outcome =
        DecodePageJpeg(bytes, sizeArgument, components, samples, static_cast<int>(rowBytes));
    // Natively the library's warning is written and decoding goes on; its
    // text does not reach the page.
    if (outcome == Warned) {
        std::fprintf(stderr, "%s: \"%s\": damaged or incomplete JPEG data\n", ProgramName, path);
    } else if (outcome != Decoded) {
        std::free(samples);
        FailDecoding(path, bytes, size, outcome);
    }
    std::free(bytes);
    return {static_cast<int32_t>(width), static_cast<int32_t>(height), components, samples};
}
