// Reading a decimal number from text the way the option keywords and dates are written.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quill {

// Skips leading white space, takes one optional sign, then decimal digits up to the first
// other character; no digits give 0. The result is the low 16 bits of the value, read as a
// signed number, so 70000 gives 4464. `text` is NUL-terminated.
std::int16_t decimalValue16(const char* text);

// Read as decimalValue16, but a value beyond the signed 16-bit range is held at the nearest
// bound, -32768 or 32767: an option's number means what it says, so Del40000 is 32767 days,
// not -25536.
std::int16_t optionValue16(const char* text);

// optionValue16, with what a sysop would want to be told of it: whether any digit came,
// whether the value was held at a bound, and how many characters the number took.
struct NumberReading {
    std::int16_t value = 0;
    bool digits = false;
    bool held = false;
    std::size_t length = 0;
};
NumberReading readOptionNumber(const char* text);

}  // namespace quill
