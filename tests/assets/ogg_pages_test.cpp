// Tests of the check that keeps damaged Ogg files away from the decoder: small
// streams framed by libogg itself, each spoilt in one way.
#include "assets/ogg_pages.h"

#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <functional>
#include <string>
#include <vector>

#include "assets/data_set.h"
#include "support/test_ogg.h"

namespace {

using Pages = std::vector<std::string>;

// Byte offsets into a page header as the Ogg format lays it out, and the bits of its flag byte.
// The cases below use them to spoil a page that libogg framed correctly.
constexpr size_t FlagsAt = 5;
constexpr size_t SerialAt = 14;
constexpr char ContinuedFlag = 0x01;
constexpr char FirstPageFlag = 0x02;
constexpr char LastPageFlag = 0x04;

// A page's checksum covers its header and body, so a page edited by a case must be sealed again.
// Otherwise the check could report a wrong checksum instead of the fault under test. The string
// must hold exactly one whole page, because what follows the header is taken as the body.
void SetChecksum(std::string* page) {
    constexpr size_t SegmentCountAt = 26, HeaderBytes = 27;
    // The header is 27 fixed bytes plus one length byte per segment, so a page with 3 segments has
    // a 30-byte header. The cast keeps counts above 127 from turning negative.
    const size_t segments = static_cast<unsigned char>((*page)[SegmentCountAt]);
    ogg_page view{};
    view.header = reinterpret_cast<unsigned char*>(page->data());
    view.header_len = static_cast<long>(HeaderBytes + segments);
    view.body = view.header + view.header_len;
    view.body_len = static_cast<long>(page->size()) - view.header_len;
    // libogg writes the sum into the header through the view, which points into the string itself,
    // so nothing is copied back.
    ogg_page_checksum_set(&view);
}

// Runs the check on `bytes` as a file; the problem, or "" when it passes.
std::string CheckBytes(const std::string& bytes) {
    // The temporary file is still positioned at its end after the write, so the check has to go to
    // the start by itself. Closing the file also deletes it.
    std::FILE* file = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::string problem;
    const bool clean = CheckOggPages(file, &problem);
    EXPECT_EQ(std::ftell(file), 0) << "left rewound";
    std::fclose(file);
    // The returned flag and the message must agree: a pass leaves the message empty and a failure
    // fills it.
    EXPECT_EQ(clean, problem.empty());
    return problem;
}

TEST(CheckOggPages, FindsTheOneThingWrongWithAStream) {
    const Pages stream = FrameOggStream(7);
    // The cases index pages 1 and 2 and rely on a packet running on from page 1 into page 2, so a
    // shorter stream would make them meaningless.
    ASSERT_GE(stream.size(), 4u) << "the long packet spans pages";
    // The first page's size is also the offset at which the second page starts, which the messages
    // about damage quote.
    const size_t second = stream[0].size();
    const size_t secondsLastByte = second + stream[1].size() - 1;
    struct Case {
        const char* what;
        // Spoils the pages (checksums are set again afterwards) or the bytes.
        std::function<void(Pages*)> spoilPages;
        std::function<void(std::string*)> spoilBytes;
        std::string problem;
    };
    const Case cases[] = {
        {"a clean stream", nullptr, nullptr, ""},
        {"a chained file: a second stream after the first",
         [](Pages* p) {
             // The second stream has its own serial number and starts after the first one's last
             // page, which makes a valid chain.
             const Pages next = FrameOggStream(8);
             p->insert(p->end(), next.begin(), next.end());
         },
         nullptr, ""},
        {"an empty file", nullptr, [](std::string* b) { b->clear(); }, "not an Ogg Vorbis stream"},
        {"text", nullptr, [](std::string* b) { *b = "not an ogg stream, just words"; },
         "not an Ogg Vorbis stream"},
        {"bytes between pages", nullptr, [second](std::string* b) { b->insert(second, "junk"); },
         "damaged at byte " + std::to_string(second) + ": no Ogg page starts there"},
        {"a wrong checksum", nullptr,
         [secondsLastByte](std::string* b) { (*b)[secondsLastByte] ^= 1; },
         "damaged at byte " + std::to_string(second) + ": a page's checksum is wrong"},
        {"a file cut inside a page", nullptr, [second](std::string* b) { b->resize(second + 100); },
         "damaged at byte " + std::to_string(second) + ": the file ends inside a page"},
        {"a file cut inside a page's header", nullptr,
         [second](std::string* b) { b->resize(second + 10); }, "the file ends inside a page"},
        {"a file cut after a whole page", [](Pages* p) { p->pop_back(); }, nullptr,
         "the file ends before its stream's last page"},
        {"a missing page", [](Pages* p) { p->erase(p->begin() + 2); }, nullptr,
         "a page is missing or out of order"},
        {"a page of another stream in between",
         [](Pages* p) { p->insert(p->begin() + 1, FrameOggStream(8)[0]); }, nullptr,
         "a second stream starts before the first one ends"},
        {"a page of the stream under another serial number",
         [](Pages* p) { (*p)[1][SerialAt] ^= 1; }, nullptr,
         "a second stream starts before the first one ends"},
        {"a first page without its flag", [](Pages* p) { (*p)[0][FlagsAt] &= ~FirstPageFlag; },
         nullptr, "a stream starts without its first page"},
        {"a continuing page without its flag", [](Pages* p) { (*p)[2][FlagsAt] &= ~ContinuedFlag; },
         nullptr, "a packet is cut short"},
        {"a continuing flag where no packet was left open",
         [](Pages* p) { (*p)[1][FlagsAt] |= ContinuedFlag; }, nullptr,
         "a page continues a packet that was not started"},
        {"a stream that ends inside a packet",
         [](Pages* p) {
             // Page 1 leaves its packet open, so marking it as the last page ends the stream
             // inside that packet.
             p->resize(2);
             (*p)[1][FlagsAt] |= LastPageFlag;
         },
         nullptr, "a stream ends inside a packet"},
        {"an unknown version", [](Pages* p) { (*p)[1][4] = 1; }, nullptr,
         "a page of an unknown Ogg version"},
    };
    for (const Case& c : cases) {
        // A fresh copy per case keeps one case's damage out of the next.
        Pages pages = stream;
        if (c.spoilPages) {
            c.spoilPages(&pages);
            for (std::string& page : pages) {
                SetChecksum(&page);
            }
        }
        // Byte damage comes after the checksums are set and the pages joined, so the flipped byte
        // stays a checksum error.
        std::string bytes = JoinPages(pages);
        if (c.spoilBytes) {
            c.spoilBytes(&bytes);
        }
        const std::string problem = CheckBytes(bytes);
        if (c.problem.empty()) {
            EXPECT_EQ(problem, "") << c.what;
        } else {
            // The expected text may be just part of the message, so some cases leave out the byte
            // position.
            EXPECT_NE(problem.find(c.problem), std::string::npos) << c.what << ": " << problem;
        }
    }
}

TEST(CheckOggPages, PassesTheGeneratedSoundtrack) {
    std::FILE* file =
        std::fopen((std::string(PLIV_DATA_DIR) + "/" + SoundtrackFileName).c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::string problem;
    EXPECT_TRUE(CheckOggPages(file, &problem)) << problem;
    std::fclose(file);
}

}  // namespace
