// Decoding of one JPEG file through libjpeg, with every failure ending the
// run through the one fatal path.
#include "assets/jpeg_decoder.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include "platform/platform.h"

namespace {

// The library's standard error manager, with the picture's path for its
// messages and a way back into DecodeJpegFile when the library gives up.
struct PictureErrorManager {
    jpeg_error_mgr standard;  // first, so the library's pointer is this record's
    const char* path;
    std::jmp_buf escape;
    // Set between setjmp and longjmp, so kept out of registers.
    std::FILE* volatile file;
    uint8_t* volatile samples;
};

PictureErrorManager& ManagerOf(j_common_ptr cinfo) {
    return *reinterpret_cast<PictureErrorManager*>(cinfo->err);
}

// The library's own text, after the path of the picture it is about. Warnings
// (a file ending early, corrupt data) come here and decoding goes on.
void WriteLibraryMessage(j_common_ptr cinfo) {
    char text[JMSG_LENGTH_MAX];
    cinfo->err->format_message(cinfo, text);
    std::fprintf(stderr, "%s: \"%s\": %s\n", ProgramName, ManagerOf(cinfo).path, text);
}

[[noreturn]] void LeaveOnLibraryError(j_common_ptr cinfo) {
    std::longjmp(ManagerOf(cinfo).escape, 1);
}

// Gives back everything the decoding holds, before the run ends.
void ReleaseDecoding(jpeg_decompress_struct* cinfo, PictureErrorManager& manager) {
    jpeg_destroy_decompress(cinfo);
    std::fclose(manager.file);
    std::free(manager.samples);
}

}  // namespace

DecodedJpeg DecodeJpegFile(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        const int reason = errno;
        // The reason follows the file's name, so that a missing file and a
        // forbidden one tell themselves apart.
        ExitFatally(1, "can't open \"%s\" for reading: %s", path, std::strerror(reason));
    }
    jpeg_decompress_struct cinfo;
    PictureErrorManager manager;
    cinfo.err = jpeg_std_error(&manager.standard);
    manager.standard.output_message = WriteLibraryMessage;
    manager.standard.error_exit = LeaveOnLibraryError;
    manager.path = path;
    manager.file = file;
    manager.samples = nullptr;
    jpeg_create_decompress(&cinfo);
    if (setjmp(manager.escape) != 0) {
        char text[JMSG_LENGTH_MAX];
        manager.standard.format_message(reinterpret_cast<j_common_ptr>(&cinfo), text);
        ReleaseDecoding(&cinfo, manager);
        ExitFatally(1, "%s: \"%s\": %s", ProgramName, path, text);
    }
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);

    // The header alone decides the size; a few crafted bytes can claim
    // gigabytes, which Linux would grant and then kill the process for.
    const uint64_t pixels = uint64_t{cinfo.image_width} * cinfo.image_height;
    if (cinfo.image_width > PictureSideLimit || cinfo.image_height > PictureSideLimit ||
        pixels > PicturePixelLimit) {
        const unsigned width = cinfo.image_width;
        const unsigned height = cinfo.image_height;
        ReleaseDecoding(&cinfo, manager);
        ExitFatally(1,
                    "%s: \"%s\" claims %ux%u pixels; a picture may have at most %u a side "
                    "and %llu in all",
                    ProgramName, path, width, height, PictureSideLimit,
                    static_cast<unsigned long long>(PicturePixelLimit));
    }
    jpeg_start_decompress(&cinfo);

    // A row holds three samples a pixel; CMYK and YCCK files give four and
    // would overrun it, so they are refused before anything is allocated.
    const int32_t components = cinfo.output_components;
    if (components != 1 && components != 3) {
        ReleaseDecoding(&cinfo, manager);
        ExitFatally(1, "%s: can't decode \"%s\": %d components per pixel, only 1 or 3", ProgramName,
                    path, components);
    }

    const int32_t width = static_cast<int32_t>(cinfo.output_width);
    const int32_t height = static_cast<int32_t>(cinfo.output_height);
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    const size_t bytes = rowBytes * static_cast<size_t>(height);
    uint8_t* samples = static_cast<uint8_t*>(std::malloc(bytes));
    if (samples == nullptr) {
        ReleaseDecoding(&cinfo, manager);
        FailImageAllocation(bytes);
    }
    manager.samples = samples;

    for (int32_t i = 0; i < height; ++i) {
        JSAMPROW row = samples + static_cast<size_t>(height - 1 - i) * rowBytes;
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) {
            ReleaseDecoding(&cinfo, manager);
            ExitFatally(1, "Failed reading row %d", i);
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    return {width, height, components, samples};
}
