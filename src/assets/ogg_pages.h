// Checks that a soundtrack file is a clean run of Ogg pages before it reaches
// libvorbisfile. Debian's libogg trusts a page's segment table over its body
// when libvorbisfile seeks through a damaged file (a page handed over with a
// body shorter than its table makes libogg copy a negative length), so a file
// goes to the decoder only when every page is whole, checksummed and in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// True when `file`, read from its start, is nothing but whole Ogg pages: each
// with a correct checksum; each stream's pages numbered from 0 without a gap,
// opened and closed, one stream at a time (the links of a chained file follow
// one another); and a page continues a packet exactly when the page before it
// left one unfinished. Otherwise `problem` says what is wrong and at which
// byte, or reads "not an Ogg Vorbis stream" when the file does not start with
// an Ogg page. The file is left rewound.
bool CheckOggPages(std::FILE* file, std::string* problem);

// True when `size` bytes at `bytes`, read as a file, pass CheckOggPages.
bool IsCleanOggData(const uint8_t* bytes, size_t size);

// Ogg's checksum of the whole page at `page` (header, segment table and
// body), with the checksum field itself read as zeros.
uint32_t ComputeOggPageChecksum(const uint8_t* page, size_t size);
