// Text as it goes into the files the BBS shows to callers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quill {

// Appends a user name left-aligned in a field of `width` blanks; a longer name is kept whole.
// A name is the caller's own text: its bytes 01h to 1Fh would act as the BBS's display codes
// (01h pauses the display) and ESC would start a terminal sequence, so each becomes "?".
// Everything else, CP437 letters and graphics included, stays as stored.
void appendName(std::string& out, std::string_view name, std::size_t width);

// The same text as printf's "%*d" with `width`.
void appendInteger(std::string& out, int value, int width);
// The same text as printf's "%*.2f" of `value` widened to double: the exact value rounded to
// the nearest hundredth, ties to even, as the C library does.
void appendHundredths(std::string& out, float value, int width);

}  // namespace quill
