// Walks an Ogg file page by page through one fixed buffer, checking each
// page's framing, checksum and place in its stream.
#include "assets/ogg_pages.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace {

// The page header's fields, by byte offset (RFC 3533).
constexpr size_t VersionAt = 4;
constexpr size_t FlagsAt = 5;
constexpr size_t SerialAt = 14;
constexpr size_t SequenceAt = 18;
constexpr size_t ChecksumAt = 22;
constexpr size_t SegmentCountAt = 26;
constexpr size_t HeaderBytes = 27;
constexpr uint8_t ContinuedFlag = 0x01;
constexpr uint8_t FirstPageFlag = 0x02;
constexpr uint8_t LastPageFlag = 0x04;
constexpr uint8_t KnownFlags = ContinuedFlag | FirstPageFlag | LastPageFlag;
// A segment of this length leaves its packet open on the next segment.
constexpr uint8_t OpenSegment = 255;
constexpr size_t MostSegments = 255;
constexpr size_t LargestPage = HeaderBytes + MostSegments + MostSegments * OpenSegment;

// Ogg's checksum: CRC-32 with the polynomial 0x04C11DB7, most significant bit
// first, from zero, with the checksum field itself read as zeros.
constexpr std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t byte = 0; byte < 256; ++byte) {
        uint32_t crc = byte << 24;
        for (int bit = 0; bit < 8; ++bit) {
            crc = crc & 0x80000000u ? crc << 1 ^ 0x04C11DB7u : crc << 1;
        }
        table[byte] = crc;
    }
    return table;
}
constexpr std::array<uint32_t, 256> CrcTable = MakeCrcTable();

uint32_t ReadLittleEndian32(const uint8_t* bytes) {
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
           uint32_t{bytes[3]} << 24;
}

// One page at a time: large enough for the largest page Ogg can frame.
uint8_t PageBuffer[LargestPage];

// Where the walk stands in the current stream.
struct StreamPlace {
    bool open = false;
    uint32_t serial = 0;
    uint32_t nextSequence = 0;
    bool packetUnfinished = false;
};

bool ReadBytes(std::FILE* file, uint8_t* into, size_t count) {
    return std::fread(into, 1, count, file) == count;
}

// Checks the page in PageBuffer against the stream it belongs to, and moves
// the stream on past it; the reason when it does not fit.
const char* PlacePage(StreamPlace* stream, size_t segments) {
    const uint8_t flags = PageBuffer[FlagsAt];
    const uint32_t serial = ReadLittleEndian32(PageBuffer + SerialAt);
    const uint32_t sequence = ReadLittleEndian32(PageBuffer + SequenceAt);
    if (PageBuffer[VersionAt] != 0 || (flags & ~KnownFlags) != 0) {
        return "a page of an unknown Ogg version";
    }
    if (!stream->open) {
        if ((flags & FirstPageFlag) == 0) {
            return "a stream starts without its first page";
        }
        *stream = StreamPlace{true, serial, 0, false};
    } else if ((flags & FirstPageFlag) != 0 || serial != stream->serial) {
        return "a second stream starts before the first one ends";
    }
    if (sequence != stream->nextSequence) {
        return "a page is missing or out of order";
    }
    if (((flags & ContinuedFlag) != 0) != stream->packetUnfinished) {
        return stream->packetUnfinished ? "a packet is cut short"
                                        : "a page continues a packet that was not started";
    }
    if (segments > 0) {
        stream->packetUnfinished = PageBuffer[HeaderBytes + segments - 1] == OpenSegment;
    }
    stream->nextSequence = sequence + 1;
    if ((flags & LastPageFlag) != 0) {
        if (stream->packetUnfinished) {
            return "a stream ends inside a packet";
        }
        stream->open = false;
    }
    return nullptr;
}

// The reason the file is not a clean run of pages, or null when it is.
const char* WalkPages(std::FILE* file, uint64_t* at) {
    StreamPlace stream;
    *at = 0;
    for (;;) {
        const size_t got = std::fread(PageBuffer, 1, HeaderBytes, file);
        if (got == 0 && *at > 0) {
            return stream.open ? "the file ends before its stream's last page" : nullptr;
        }
        if (got < 4 || std::memcmp(PageBuffer, "OggS", 4) != 0) {
            return *at == 0 ? "" : "no Ogg page starts there";
        }
        const size_t segments = PageBuffer[SegmentCountAt];
        if (got < HeaderBytes || !ReadBytes(file, PageBuffer + HeaderBytes, segments)) {
            return "the file ends inside a page";
        }
        size_t bodyBytes = 0;
        for (size_t i = 0; i < segments; ++i) {
            bodyBytes += PageBuffer[HeaderBytes + i];
        }
        const size_t pageBytes = HeaderBytes + segments + bodyBytes;
        if (!ReadBytes(file, PageBuffer + HeaderBytes + segments, bodyBytes)) {
            return "the file ends inside a page";
        }
        if (ComputeOggPageChecksum(PageBuffer, pageBytes) !=
            ReadLittleEndian32(PageBuffer + ChecksumAt)) {
            return "a page's checksum is wrong";
        }
        if (const char* misplaced = PlacePage(&stream, segments)) {
            return misplaced;
        }
        *at += pageBytes;
    }
}

}  // namespace

uint32_t ComputeOggPageChecksum(const uint8_t* page, size_t size) {
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t byte = i >= ChecksumAt && i < ChecksumAt + 4 ? 0 : page[i];
        crc = crc << 8 ^ CrcTable[(crc >> 24 ^ byte) & 0xFF];
    }
    return crc;
}

bool CheckOggPages(std::FILE* file, std::string* problem) {
    std::rewind(file);
    uint64_t at = 0;
    const char* reason = WalkPages(file, &at);
    std::rewind(file);
    if (reason == nullptr) {
        return true;
    }
    *problem = *reason == '\0' ? std::string("not an Ogg Vorbis stream")
                               : "damaged at byte " + std::to_string(at) + ": " + reason;
    return false;
}

bool IsCleanOggData(const uint8_t* bytes, size_t size) {
    if (size == 0) {
        return false;
    }
    std::FILE* file = fmemopen(const_cast<uint8_t*>(bytes), size, "rb");
    if (file == nullptr) {
        return false;
    }
    std::string problem;
    const bool clean = CheckOggPages(file, &problem);
    std::fclose(file);
    return clean;
}
