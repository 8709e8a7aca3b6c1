/*
 * Compares the hand-written number formatting with snprintf, character for character, and checks
 * how names are shown. The ratios come from a full sweep of call counts over chosen divisors, then
 * a long repeatable pseudo-random run, then picked special values. Integers and names are checked
 * from small tables.
 */
#include "reports/display_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

namespace quill {
namespace {

std::string printfText(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The log's figures are formatted by hand for speed; they must match printf exactly for every
// ratio two 16-bit counts can give, ties included.
TEST(DisplayText, HundredthsMatchPrintfForEveryKindOfRatio) {
    // ASSERT_EQ leaves only this lambda, so after a mismatch the loops go on and report further
    // ones.
    auto check = [](float ratio) {
        std::string mine;
        appendHundredths(mine, ratio, 7);
        ASSERT_EQ(mine, printfText("%7.2f", static_cast<double>(ratio))) << ratio;
    };
    // A divisor of 8 gives true ties: 1/8 is 12.5 hundredths and must print 0.12, 3/8 is 37.5 and
    // must print 0.38.
    for (int messages : {1, 2, 3, 4, 7, 8, 16, 40, 125, 999, 1000, 32767}) {
        for (int calls = -32768; calls <= 32767; ++calls) {
            check(static_cast<float>(static_cast<double>(calls) / messages));
        }
    }
    std::uint32_t state = 12345;
    for (int i = 0; i < 2000000; ++i) {
        state = state * 1664525u + 1013904223u;
        const int calls = static_cast<std::int16_t>(state >> 16);
        // Adding 1 keeps the divisor within 1 to 32768, so it cannot be zero.
        const int messages = 1 + static_cast<int>((state & 0x7FFF));
        check(static_cast<float>(static_cast<double>(calls) / messages));
    }
    // -0.004 must print as -0.00 with its sign, and 1e20 is past the 1e15 limit, so it goes
    // through the snprintf branch.
    for (float special : {0.0f, -0.0f, 0.125f, 0.375f, 2.675f, -0.004f, 1000.0f, 32768.0f, 1e20f})
        check(special);
}

TEST(DisplayText, IntegersAndNames) {
    // Width 60 is more than the 48-byte buffer in appendPadded(), so the remaining blanks are
    // appended separately.
    for (int width : {0, 1, 5, 12, 60}) {
        for (int v : {0, 5, -5, 9, 10, 99, 100, 20, 99999, -32768, 32767, 123456, INT_MIN}) {
            std::string mine = "x";
            appendInteger(mine, v, width);
            char text[96];
            std::snprintf(text, sizeof text, "x%*d", width, v);
            EXPECT_EQ(mine, text) << v << " " << width;
        }
        for (float v : {0.5f, -12.25f, 1000.0f}) {
            std::string mine;
            appendHundredths(mine, v, width);
            char text[96];
            std::snprintf(text, sizeof text, "%*.2f", width, static_cast<double>(v));
            EXPECT_EQ(mine, text) << width;
        }
    }
    struct Case {
        std::string name;
        std::size_t width;
        std::string shown;
    };
    const Case cases[] = {
        {"A\x01\x1b\x1f\x20\xE1", 8, "A??? \xE1  "},
        {"Line\nBreak\x7F", 26, "Line?Break\x7F" + std::string(15, ' ')},
        {std::string(35, 'n'), 26, std::string(35, 'n')},  // kept whole
        {std::string(30, 'n'), 31, std::string(30, 'n') + " "},
        {"", 5, "     "},
        {std::string(40, 'x'), 31, std::string(35, 'x')},  // no record holds more than 35
        {"Ann", 99, "Ann" + std::string(32, ' ')},         // no field is wider either
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShownName(c.name).in(c.width), c.shown) << c.name;
}

}  // namespace
}  // namespace quill
