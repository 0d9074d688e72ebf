// Small Ogg streams framed by libogg itself, for the tests of the page check
// and of the code that checks a soundtrack before it plays.
#pragma once

#include <string>
#include <vector>

// One stream of three packets, page by page: the second packet is longer than
// a page can hold (255 segments of 255 bytes), so it spans two pages and the
// second of them continues it. The last page carries the last-page flag.
std::vector<std::string> FrameOggStream(int serial);

// The pages one after the other, as a file holds them.
std::string JoinPages(const std::vector<std::string>& pages);
