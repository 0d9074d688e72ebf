// Tests of reading the demo's options from its option text.
#include <gtest/gtest.h>

#include <cstring>

#include "driver/option_text.h"

namespace {

TEST(ScanStartOffset, ReadsTheLastStartatKeyword) {
    struct Case {
        const char* text;
        int32_t expected;
    };
    const Case cases[] = {
        {"", 0},
        {"startat(5000)", 5000},
        {"startat(-250)", -250},
        {"window startat(12)", 12},
        {"startat(1) startat(2)", 2},  // a later occurrence replaces an earlier one
        {"startat(7)startat(8)", 8},   // right after the closing parenthesis
        {"startat(-)", 0},             // a lone minus
        {"startat()", 0},              // no digits
        {"startat(5) startat(x)", 0},  // the later, empty one still replaces
        {"startat(12abc)", 12},
        {"startat", 0},  // ends inside the keyword
        {"startat(", 0},
        {"Startat(5)", 0},
        {"xstartat(42)", 42},
        {"startat(4294967296)", 0},  // wraps instead of overflowing
        {"startat(2147483648)", INT32_MIN},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScanStartOffset(c.text, static_cast<int32_t>(std::strlen(c.text))), c.expected)
            << c.text;
    }
}

TEST(ScanStartOffset, StopsAtTheGivenLength) {
    const char text[] = "startat(123)";
    EXPECT_EQ(ScanStartOffset(text, 7), 0);
    EXPECT_EQ(ScanStartOffset(text, 10), 12);
    EXPECT_EQ(ScanStartOffset(text, -1), 0);
}

TEST(ScanWindowOption, FindsTheKeywordAnywhereWithinTheLength) {
    struct Case {
        const char* text;
        int32_t length;
        bool expected;
    };
    const Case cases[] = {
        {"", 0, false},        {"window", 6, true},   {"startat(500) window", 19, true},
        {"xwindowx", 8, true}, {"Window", 6, false},  {"windo", 5, false},
        {"window", 5, false},  // cut by the length
        {"window", 0, false},  {"window", -3, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScanWindowOption(c.text, c.length), c.expected) << c.text << " " << c.length;
    }
}

}  // namespace
