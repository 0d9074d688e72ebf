// Fuzzes the soundtrack decoding of the capture tool: each input is an Ogg
// file, decoded for a short span as a capture decodes it. The pages are
// mended first (check sums rewritten, bytes after the last whole page cut off,
// that page marked as the stream's last), so that mutations reach the Vorbis
// data and the decoder's seeking instead of stopping at the capture's check
// of the Ogg pages.
#include <vector>

#include "assets/data_set.h"
#include "assets/ogg_pages.h"
#include "capture/capture_audio.h"
#include "fuzz_input.h"

namespace {

// Cuts the bytes after the last whole page of the run of pages that starts
// them, marks that page as the stream's last, and rewrites every page's
// checksum. Bytes that do not start with a page stay as they are.
void MendPages(std::vector<uint8_t>& bytes) {
    constexpr size_t HeaderBytes = 27;
    constexpr size_t FlagsAt = 5;
    constexpr uint8_t LastPageFlag = 0x04;
    constexpr size_t SegmentCountAt = 26;
    constexpr size_t ChecksumAt = 22;
    std::vector<size_t> pageStarts;
    size_t page = 0;
    while (page + HeaderBytes <= bytes.size() && bytes[page] == 'O' && bytes[page + 1] == 'g' &&
           bytes[page + 2] == 'g' && bytes[page + 3] == 'S') {
        const size_t segments = bytes[page + SegmentCountAt];
        size_t size = HeaderBytes + segments;
        if (page + size > bytes.size()) {
            break;
        }
        for (size_t i = 0; i < segments; ++i) {
            size += bytes[page + HeaderBytes + i];
        }
        if (page + size > bytes.size()) {
            break;
        }
        pageStarts.push_back(page);
        page += size;
    }
    if (pageStarts.empty()) {
        return;
    }
    bytes.resize(page);
    bytes[pageStarts.back() + FlagsAt] |= LastPageFlag;
    pageStarts.push_back(page);
    for (size_t p = 0; p + 1 < pageStarts.size(); ++p) {
        const size_t from = pageStarts[p];
        const uint32_t crc = ComputeOggPageChecksum(bytes.data() + from, pageStarts[p + 1] - from);
        for (size_t i = 0; i < 4; ++i) {
            bytes[from + ChecksumAt + i] = static_cast<uint8_t>(crc >> (8 * i));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const MemoryFile Soundtrack = CreateMemoryFile(SoundtrackFileName);
    std::vector<uint8_t> bytes(data, data + size);
    MendPages(bytes);
    FillMemoryFile(Soundtrack, bytes.data(), bytes.size());
    // Three frames at 60 fps from 50.38 s: the span runs past the end of the
    // 50.4 s soundtrack into its loop.
    DecodedSound sound;
    DecodeLoopedSound(Soundtrack.path, 50380, 3, 60, &sound);
    return 0;
}
