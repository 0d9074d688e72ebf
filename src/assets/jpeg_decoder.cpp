#include "assets/jpeg_decoder.h"

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

DecodedJpeg DecodeJpegFile(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        std::fprintf(stderr, "can't open \"%s\" for reading\n", path);
        std::exit(1);
    }
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errorManager;
    cinfo.err = jpeg_std_error(&errorManager);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);

    // A row holds three samples a pixel; CMYK and YCCK files give four and
    // would overrun it, so they are refused before anything is allocated.
    const int32_t components = cinfo.output_components;
    if (components != 1 && components != 3) {
        std::fprintf(stderr, "can't decode \"%s\": %d components per pixel, only 1 or 3\n", path,
                     components);
        std::exit(1);
    }

    const int32_t width = static_cast<int32_t>(cinfo.output_width);
    const int32_t height = static_cast<int32_t>(cinfo.output_height);
    // Up to 65500 × 65500 × 3 bytes: the count needs 64 bits.
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    const size_t bytes = rowBytes * static_cast<size_t>(height);
    uint8_t* samples = static_cast<uint8_t*>(std::malloc(bytes));
    if (samples == nullptr) {
        FailImageAllocation(bytes);
    }

    for (int32_t i = 0; i < height; ++i) {
        JSAMPROW row = samples + static_cast<size_t>(height - 1 - i) * rowBytes;
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) {
            std::fprintf(stderr, "Failed reading row %d\n", i);
            std::exit(1);
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    return {width, height, components, samples};
}

void FailImageAllocation(uint64_t bytes) {
    std::fprintf(stderr, "Couldn't allocate %llu bytes for image data\n",
                 static_cast<unsigned long long>(bytes));
    std::exit(1);
}
