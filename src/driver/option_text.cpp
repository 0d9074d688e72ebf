// The option text and what is read out of it: the start offset and the window.
#include "driver/option_text.h"

#include <cstring>

const char* OptionText = "";
int32_t OptionTextLength = 0;

namespace {

// The length test comes first, so memcmp stays inside the text: with 5 characters left, the 8 of
// "startat(" can't match.
bool KeywordAt(const char* text, int32_t length, int32_t pos, const char* keyword) {
    const int32_t size = static_cast<int32_t>(std::strlen(keyword));
    return length - pos >= size && std::memcmp(text + pos, keyword, size) == 0;
}

}  // namespace

int32_t ScanStartOffset(const char* text, int32_t length) {
    static const char Keyword[] = "startat(";
    int32_t offset = 0;
    for (int32_t pos = 0; pos < length; ++pos) {
        if (!KeywordAt(text, length, pos, Keyword)) {
            continue;
        }
        // sizeof counts the closing NUL, hence the minus 1: for "startat(-250)" at 0, pos becomes
        // 8, the minus sign.
        pos += sizeof Keyword - 1;
        bool negative = false;
        if (pos < length && text[pos] == '-') {
            negative = true;
            ++pos;
        }
        // Accumulated unsigned: an overlong number wraps instead of overflowing.
        uint32_t value = 0;
        while (pos < length && text[pos] >= '0' && text[pos] <= '9') {
            value = value * 10u + static_cast<uint32_t>(text[pos] - '0');
            ++pos;
        }
        // A later match overwrites an earlier one, so "startat(100) startat(2000)" gives 2000.
        // Negating while unsigned is defined for every value: 250 becomes 2^32 - 250, stored as
        // -250.
        offset = static_cast<int32_t>(negative ? 0u - value : value);
    }
    return offset;
}

bool ScanWindowOption(const char* text, int32_t length) {
    static const char Keyword[] = "window";
    for (int32_t pos = 0; pos < length; ++pos) {
        // Matches inside longer words too, such as "windowed".
        if (KeywordAt(text, length, pos, Keyword)) {
            return true;
        }
    }
    return false;
}
