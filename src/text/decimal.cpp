/*
 * Reads a leading decimal number in one pass and narrows it to 16 bits in either of two ways. scan
 * builds the magnitude twice, once wrapping and once saturating. decimalValue16 uses the wrapped
 * one, while readOptionNumber, and optionValue16 through it, uses the saturated one.
 */
#include "text/decimal.h"

namespace quill {
namespace {

struct Scanned {
    bool negative = false;
    std::size_t digits = 0;
    std::size_t length = 0;       // characters taken, blanks and sign included
    std::uint32_t wrapped = 0;    // the magnitude modulo 2^32: its low 16 bits are exact
    std::uint32_t magnitude = 0;  // the magnitude, held at kBeyond once past either bound
};
// One past 32768, the larger bound, so it is out of range for either sign.
constexpr std::uint32_t kBeyond = 32769;

Scanned scan(const char* text) {
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r')
        ++p;
    Scanned s;
    if (*p == '+' || *p == '-') s.negative = *p++ == '-';
    while (*p >= '0' && *p <= '9') {
        ++s.digits;
        const auto digit = static_cast<std::uint32_t>(*p++ - '0');
        s.wrapped = s.wrapped * 10u + digit;
        // Below kBeyond the result is at most 32768 * 10 + 9 = 327689, so this cannot overflow,
        // however many digits follow.
        if (s.magnitude < kBeyond) s.magnitude = s.magnitude * 10u + digit;
        if (s.magnitude > kBeyond) s.magnitude = kBeyond;
    }
    s.length = static_cast<std::size_t>(p - text);
    return s;
}

}  // namespace

std::int16_t decimalValue16(const char* text) {
    const Scanned s = scan(text);
    const std::uint32_t value = s.negative ? 0u - s.wrapped : s.wrapped;
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

std::int16_t optionValue16(const char* text) {
    return readOptionNumber(text).value;
}

NumberReading readOptionNumber(const char* text) {
    const Scanned s = scan(text);
    NumberReading r;
    r.digits = s.digits > 0;
    r.length = s.length;
    if (s.negative) {
        r.held = s.magnitude > 32768;
        // "-32768" lands here exact, with held false; "-32769" gives the same value with held
        // true.
        r.value = s.magnitude >= 32768 ? std::int16_t{-32768}
                                       : static_cast<std::int16_t>(-static_cast<int>(s.magnitude));
    } else {
        r.held = s.magnitude > 32767;
        r.value =
            s.magnitude >= 32767 ? std::int16_t{32767} : static_cast<std::int16_t>(s.magnitude);
    }
    return r;
}

}  // namespace quill
