#include "reports/display_text.h"

#include <algorithm>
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

void appendPadded(std::string& out, bool negative, std::uint64_t magnitude, int decimals,
                  int width) {
    char digits[32];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
        if (n == decimals) digits[n++] = '.';
    } while (magnitude > 0 || n <= decimals + (decimals > 0 ? 1 : 0));
    // Padding, sign and digits gathered first, for one append.
    char text[64];
    const int length = n + (negative ? 1 : 0);
    const int pad = length < width ? width - length : 0;
    char* to = text;
    if (pad > 0 && pad <= 32) {
        for (int i = 0; i < pad; ++i)
            *to++ = ' ';
    } else if (pad > 0) {
        out.append(static_cast<std::size_t>(pad), ' ');
    }
    if (negative) *to++ = '-';
    while (n > 0)
        *to++ = digits[--n];
    out.append(text, static_cast<std::size_t>(to - text));
}

}  // namespace

void appendInteger(std::string& out, int value, int width) {
    const bool negative = value < 0;
    const auto magnitude =
        static_cast<std::uint64_t>(negative ? -static_cast<std::int64_t>(value) : value);
    appendPadded(out, negative, magnitude, 0, width);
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
    appendPadded(out, std::signbit(value), static_cast<std::uint64_t>(std::fabs(hundredths)), 2,
                 width);
}

}  // namespace quill
