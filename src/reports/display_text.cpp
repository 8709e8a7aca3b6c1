#include "reports/display_text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace quill {

ShownName::ShownName(std::string_view name) : length_(std::min(name.size(), kLongest)) {
    std::memset(chars_, ' ', sizeof chars_);
    // A plain loop over plain bytes, so the compiler cleans many a step.
    for (std::size_t i = 0; i < length_; ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        chars_[i] = c >= 0x01 && c <= 0x1F ? '?' : name[i];
    }
}

namespace {

// "00" to "99": numbers are written two digits a step.
constexpr std::array<char, 200> kDigitPairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        const auto at = std::size_t{2} * static_cast<std::size_t>(i);
        pairs[at] = static_cast<char>('0' + i / 10);
        pairs[at + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// `magnitude` in decimal, right-aligned in `width` with the sign before it; with `hundredths`
// its last two digits follow a point, after at least one digit before it.
void appendPadded(std::string& out, bool negative, std::uint64_t magnitude, bool hundredths,
                  int width) {
    char text[48];  // 20 digits, the point and the sign, and blanks before them
    char* const end = text + sizeof text;
    char* at = end;
    auto putPair = [&at](std::uint64_t pair) {
        at -= 2;
        std::memcpy(at, &kDigitPairs[2 * pair], 2);
    };
    if (hundredths) {
        putPair(magnitude % 100);
        magnitude /= 100;
        *--at = '.';
    }
    while (magnitude >= 100) {
        putPair(magnitude % 100);
        magnitude /= 100;
    }
    if (magnitude >= 10) {
        putPair(magnitude);
    } else {
        *--at = static_cast<char>('0' + magnitude);
    }
    if (negative) *--at = '-';
    auto length = static_cast<int>(end - at);
    while (length < width && at > text) {
        *--at = ' ';
        ++length;
    }
    if (length < width) out.append(static_cast<std::size_t>(width - length), ' ');
    out.append(at, static_cast<std::size_t>(end - at));
}

}  // namespace

void appendInteger(std::string& out, int value, int width) {
    const bool negative = value < 0;
    const auto magnitude =
        static_cast<std::uint64_t>(negative ? -static_cast<std::int64_t>(value) : value);
    appendPadded(out, negative, magnitude, false, width);
}

void appendHundredths(std::string& out, float value, int width) {
    // A float times 100 is exact in double (24 + 7 bits), so one rounding to an integer in
    // the default ties-to-even mode gives what printf prints. printf keeps the sign of a
    // negative value that rounds to zero ("-0.00").
    const double hundredths = std::nearbyint(static_cast<double>(value) * 100.0);
    if (!(std::fabs(hundredths) < 1e15)) {  // beyond any ratio of 16-bit counts, or NaN
        char text[64];
        const int n = std::snprintf(text, sizeof text, "%*.2f", width, static_cast<double>(value));
        out.append(text, static_cast<std::size_t>(n));
        return;
    }
    appendPadded(out, std::signbit(value), static_cast<std::uint64_t>(std::fabs(hundredths)), true,
                 width);
}

}  // namespace quill
