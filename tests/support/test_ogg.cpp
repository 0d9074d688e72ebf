// Small Ogg streams framed by libogg itself.
#include "support/test_ogg.h"

#include <ogg/ogg.h>

#include <cstddef>

// Builds valid Ogg pages in memory by handing libogg three packets filled with 'a', 'b' and 'c',
// and keeps each page as its own string so that a test can alter or drop one before joining them.
std::vector<std::string> FrameOggStream(int serial) {
    ogg_stream_state stream;
    ogg_stream_init(&stream, serial);
    // A page holds at most 255 * 255 = 65025 bytes, so 70000 splits into 65025 and 4975, making
    // four pages in all.
    const size_t sizes[] = {30, 70000, 200};
    std::vector<std::string> pages;
    ogg_page page;
    for (size_t i = 0; i < 3; ++i) {
        std::vector<unsigned char> data(sizes[i], static_cast<unsigned char>('a' + i));
        ogg_packet packet{};
        packet.packet = data.data();
        packet.bytes = static_cast<long>(data.size());
        packet.b_o_s = i == 0;
        packet.e_o_s = i == 2;
        packet.granulepos = static_cast<ogg_int64_t>(i) * 1024;
        packet.packetno = static_cast<ogg_int64_t>(i);
        ogg_stream_packetin(&stream, &packet);
        // Flushing after each packet keeps packets from sharing a page. The page points into the
        // stream's own memory, so it is copied before the next call.
        while (ogg_stream_flush(&stream, &page) != 0) {
            pages.emplace_back(reinterpret_cast<char*>(page.header), page.header_len);
            pages.back().append(reinterpret_cast<char*>(page.body), page.body_len);
        }
    }
    ogg_stream_clear(&stream);
    return pages;
}

std::string JoinPages(const std::vector<std::string>& pages) {
    std::string bytes;
    for (const std::string& page : pages) {
        bytes += page;
    }
    return bytes;
}
