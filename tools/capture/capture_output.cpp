// Frame and sound file writers: PNG through libdeflate, Y4M, WAV.
#include "capture_output.h"

#include <libdeflate.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "capture_fail.h"

namespace {

// libdeflate's level 4 makes our frames within 4% of the size that zlib's
// default level makes, in under a third of its processor time.
constexpr int PngCompressionLevel = 4;
constexpr int PngBytesPerPixel = 3;
// The row filters of the PNG format.
enum PngFilter : uint8_t { NoFilter = 0, SubFilter = 1, UpFilter = 2, PaethFilter = 4 };

// A pixel holds red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7; the cast drops the
// higher bits. 0x00123456 gives 0x12, 0x34 and 0x56.
uint8_t Red(PackedPixel p) {
    return static_cast<uint8_t>(p >> 16);
}
uint8_t Green(PackedPixel p) {
    return static_cast<uint8_t>(p >> 8);
}
uint8_t Blue(PackedPixel p) {
    return static_cast<uint8_t>(p);
}

// PNG stores its numbers high byte first, WAV low byte first, hence the two helpers.
void PutBigEndian(std::vector<uint8_t>& bytes, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<uint8_t>(value >> shift));
    }
}

// Writes the low `size` bytes and drops the rest: 258 in two bytes is 2, 1.
void PutLittleEndian(std::vector<uint8_t>& bytes, uint64_t value, int size) {
    for (int i = 0; i < size; ++i) {
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// Appends a chunk whose data already sits at the end of `bytes` after its
// length and type, then its CRC.
void CloseChunk(std::vector<uint8_t>& bytes, size_t chunkStart) {
    // The 8 bytes taken off are the chunk's length field and type, which the length does not
    // count. The CRC below covers the type and the data but not the length, so it starts 4 bytes
    // in.
    const size_t dataLength = bytes.size() - chunkStart - 8;
    for (int i = 0; i < 4; ++i) {
        bytes[chunkStart + i] = static_cast<uint8_t>(dataLength >> (24 - 8 * i));
    }
    PutBigEndian(bytes, libdeflate_crc32(0, bytes.data() + chunkStart + 4, dataLength + 4));
}

// Leaves four zero bytes for the length, which CloseChunk fills in once the data is there. Returns
// an offset, not a pointer, because the vector may move as it grows.
size_t OpenChunk(std::vector<uint8_t>& bytes, const char* type) {
    const size_t start = bytes.size();
    bytes.insert(bytes.end(), 4, 0);
    bytes.insert(bytes.end(), type, type + 4);
    return start;
}

// Picks whichever of left (a), above (b) and upper left (c) is nearest to a + b - c. With 10, 20
// and 12 the target is 18, the distances are 8, 2 and 6, and b wins. Ties must go to a, then b,
// then c, as a PNG decoder repeats the same choice to undo the filter.
uint8_t PaethPredict(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    const int bc = pb <= pc ? b : c;
    return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : bc);
}

// How far a filtered byte, read as signed, lies from zero.
int FilteredCost(uint8_t value) {
    // A small negative difference wraps to a high byte, so 255 costs 1 and not 255.
    return value < 128 ? value : 256 - value;
}

// Filters one row with each filter in one pass and keeps the one whose
// bytes, read as signed, sum smallest: the usual estimate of what deflates best.
void FilterRow(const uint8_t* row, const uint8_t* above, size_t length, uint8_t* trials,
               uint8_t* out) {
    uint8_t* sub = trials;
    uint8_t* up = trials + length;
    uint8_t* paeth = trials + 2 * length;
    uint64_t cost[4] = {};
    for (size_t i = 0; i < length; ++i) {
        // Neighbours to the left of the first pixel count as zero, as the format lays down. The
        // distance is a whole pixel, so red is compared with red.
        const int a = i >= PngBytesPerPixel ? row[i - PngBytesPerPixel] : 0;
        const int b = above[i];
        const int c = i >= PngBytesPerPixel ? above[i - PngBytesPerPixel] : 0;
        // Differences wrap modulo 256: 3 - 5 is stored as 254, and the decoder's addition wraps
        // back to 3.
        sub[i] = static_cast<uint8_t>(row[i] - a);
        up[i] = static_cast<uint8_t>(row[i] - b);
        paeth[i] = static_cast<uint8_t>(row[i] - PaethPredict(a, b, c));
        cost[0] += FilteredCost(row[i]);
        cost[1] += FilteredCost(sub[i]);
        cost[2] += FilteredCost(up[i]);
        cost[3] += FilteredCost(paeth[i]);
    }
    // The order here must match that of `cost` and `Filters`, since one index selects from all
    // three.
    const uint8_t* const filtered[] = {row, sub, up, paeth};
    static constexpr PngFilter Filters[] = {NoFilter, SubFilter, UpFilter, PaethFilter};
    int best = 0;
    for (int k = 1; k < 4; ++k) {
        // Strictly smaller, so on a tie the earlier filter is kept and an all-zero row stays
        // unfiltered.
        if (cost[k] < cost[best]) {
            best = k;
        }
    }
    out[0] = Filters[best];
    std::memcpy(out + 1, filtered[best], length);
}

}  // namespace

// Repeats each pixel `scale` times in both directions: at scale 2, column 5 fills columns 10 and
// 11. `scaled` must hold scale * scale times the pixels of `frame`. Each source row is widened
// once and then copied down.
void ScaleFrame(const PackedPixel* frame, int32_t scale, PackedPixel* scaled) {
    const int32_t width = ScreenWidth * scale;
    for (int32_t y = 0; y < ScreenHeight; ++y) {
        PackedPixel* row = scaled + static_cast<size_t>(y) * scale * width;
        const PackedPixel* source = frame + y * ScreenWidth;
        for (int32_t x = 0; x < ScreenWidth; ++x) {
            for (int32_t k = 0; k < scale; ++k) {
                row[x * scale + k] = source[x];
            }
        }
        for (int32_t k = 1; k < scale; ++k) {
            std::memcpy(row + k * width, row, width * sizeof(PackedPixel));
        }
    }
}

void OpenPngEncoder(PngEncoder* encoder) {
    encoder->compressor = libdeflate_alloc_compressor(PngCompressionLevel);
    if (encoder->compressor == nullptr) {
        FailCapture(CaptureFailed, "out of memory for the PNG compressor");
    }
}

void ClosePngEncoder(PngEncoder* encoder) {
    libdeflate_free_compressor(static_cast<libdeflate_compressor*>(encoder->compressor));
    encoder->compressor = nullptr;
}

void EncodeFramePng(PngEncoder* encoder, const PackedPixel* frame, int32_t width, int32_t height) {
    const size_t rowBytes = static_cast<size_t>(width) * PngBytesPerPixel;
    encoder->filtered.resize((rowBytes + 1) * height);
    encoder->trials.resize(3 * rowBytes);
    // Two rows take turns as the current one and the one above, picked by the low bit of y. They
    // start as zeros because the format treats the row above the first as zero. Their fixed size
    // means that `width` may not exceed MostScale * ScreenWidth.
    uint8_t rows[2][MostScale * ScreenWidth * PngBytesPerPixel] = {};
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = rows[y & 1];
        const PackedPixel* source = frame + static_cast<size_t>(y) * width;
        for (int32_t x = 0; x < width; ++x) {
            row[x * 3] = Red(source[x]);
            row[x * 3 + 1] = Green(source[x]);
            row[x * 3 + 2] = Blue(source[x]);
        }
        FilterRow(row, rows[(y + 1) & 1], rowBytes, encoder->trials.data(),
                  encoder->filtered.data() + y * (rowBytes + 1));
    }

    auto* compressor = static_cast<libdeflate_compressor*>(encoder->compressor);
    std::vector<uint8_t>& file = encoder->file;
    // assign drops the previous frame's bytes, so one encoder serves many frames and reuses its
    // buffers.
    file.assign({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
    size_t chunk = OpenChunk(file, "IHDR");
    PutBigEndian(file, static_cast<uint32_t>(width));
    PutBigEndian(file, static_cast<uint32_t>(height));
    // 8 bits a channel, truecolour, deflate, adaptive filtering, no interlace.
    file.insert(file.end(), {8, 2, 0, 0, 0});
    CloseChunk(file, chunk);

    chunk = OpenChunk(file, "IDAT");
    const size_t dataStart = file.size();
    // The worst-case size for this input, so the compressor cannot run out of room. The file is
    // then cut to the bytes really used before the CRC is taken.
    const size_t bound = libdeflate_zlib_compress_bound(compressor, encoder->filtered.size());
    file.resize(dataStart + bound);
    const size_t packed =
        libdeflate_zlib_compress(compressor, encoder->filtered.data(), encoder->filtered.size(),
                                 file.data() + dataStart, bound);
    file.resize(dataStart + packed);
    CloseChunk(file, chunk);
    CloseChunk(file, OpenChunk(file, "IEND"));
}

void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    const std::string partial = PartialName(path);
    // Registered before fopen, so that a write failing halfway leaves nothing behind; PublishFile
    // takes it off the list after the rename.
    RegisterPartialFile(partial, path);
    std::FILE* file = std::fopen(partial.c_str(), "wb");
    if (file == nullptr) {
        FailWrite(path, errno);
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Saved because fclose may overwrite errno. A full disk may show up only at the close, so its
    // result counts as well.
    const int writeError = errno;
    if (std::fclose(file) != 0 || !written) {
        FailWrite(path, written ? errno : writeError);
    }
    PublishFile(partial, path);
}

void WriteY4mHeader(std::FILE* out, uint32_t fps, int32_t width, int32_t height) {
    std::fprintf(out, "YUV4MPEG2 W%d H%d F%u:1 Ip A1:1 C444\n", width, height, fps);
}

bool WriteY4mFrame(std::FILE* out, const PackedPixel* frame, int32_t width, int32_t height) {
    // Kept between calls to avoid allocating for each frame. It is shared by all callers, so only
    // one thread at a time may call this; main does so from the composing thread.
    static std::vector<uint8_t> planes;
    const size_t pixels = static_cast<size_t>(width) * height;
    planes.resize(3 * pixels);
    for (size_t i = 0; i < pixels; ++i) {
        const int32_t r = Red(frame[i]);
        const int32_t g = Green(frame[i]);
        const int32_t b = Blue(frame[i]);
        // Integer RGB to limited-range luma, with 128 added to round: white gives (56,100 + 128)
        // >> 8 = 219, plus 16 is 235, and black gives 16. In each chroma line the weights sum to
        // zero, so any grey comes out as 128.
        planes[i] = static_cast<uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
        planes[pixels + i] = static_cast<uint8_t>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
        planes[2 * pixels + i] =
            static_cast<uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
    }
    // Flushed for every frame, so a closed pipe or full disk is reported at the frame that met it
    // and not much later.
    return std::fputs("FRAME\n", out) >= 0 &&
           std::fwrite(planes.data(), 1, planes.size(), out) == planes.size() &&
           std::fflush(out) == 0;
}

std::vector<uint8_t> MakeWavHeader(int32_t rate, int32_t channels, uint64_t frames) {
    const uint32_t blockAlign = static_cast<uint32_t>(channels) * sizeof(int16_t);
    const uint64_t dataBytes = frames * blockAlign;
    constexpr uint32_t FormatChunkBytes = 16;
    constexpr uint32_t Ds64ChunkBytes = 28;
    // RIFF sizes count from after the size field: "WAVE", the fmt chunk, the data chunk's header.
    const uint64_t riffBytes = 4 + (8 + FormatChunkBytes) + 8 + dataBytes;
    // The size is 36 plus the data, so the switch to RF64 comes when the samples exceed
    // 4,294,967,259 bytes. Shorter files keep the plain RIFF form.
    const bool rf64 = riffBytes > UINT32_MAX;
    std::vector<uint8_t> header;
    if (rf64) {
        // The 32-bit fields hold all ones; the real sizes stand in the ds64 chunk.
        header.insert(header.end(), {'R', 'F', '6', '4'});
        PutLittleEndian(header, UINT32_MAX, 4);
        header.insert(header.end(), {'W', 'A', 'V', 'E', 'd', 's', '6', '4'});
        PutLittleEndian(header, Ds64ChunkBytes, 4);
        // The ds64 chunk itself adds its 8-byte header and 28 bytes of data to the size worked out
        // above.
        PutLittleEndian(header, riffBytes + 8 + Ds64ChunkBytes, 8);
        PutLittleEndian(header, dataBytes, 8);
        PutLittleEndian(header, frames, 8);
        PutLittleEndian(header, 0, 4);  // no table of other chunk sizes
    } else {
        header.insert(header.end(), {'R', 'I', 'F', 'F'});
        PutLittleEndian(header, riffBytes, 4);
        header.insert(header.end(), {'W', 'A', 'V', 'E'});
    }
    header.insert(header.end(), {'f', 'm', 't', ' '});
    PutLittleEndian(header, FormatChunkBytes, 4);
    PutLittleEndian(header, 1, 2);  // PCM
    PutLittleEndian(header, static_cast<uint32_t>(channels), 2);
    PutLittleEndian(header, static_cast<uint32_t>(rate), 4);
    // Bytes a second: stereo at 44,100 Hz has 4 bytes a sample frame, so 176,400.
    PutLittleEndian(header, static_cast<uint64_t>(rate) * blockAlign, 4);
    PutLittleEndian(header, blockAlign, 2);
    PutLittleEndian(header, 16, 2);  // bits a sample
    header.insert(header.end(), {'d', 'a', 't', 'a'});
    // The caller appends the samples right after this field. They are two bytes each, so the data
    // length is even and needs no padding byte.
    PutLittleEndian(header, rf64 ? UINT32_MAX : dataBytes, 4);
    return header;
}
