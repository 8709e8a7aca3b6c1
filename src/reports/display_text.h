// Text as it goes into the files the BBS shows to callers.
#pragma once

#include <string>
#include <string_view>

namespace quill {

// A user name is the caller's own text: its bytes 01h to 1Fh would act as the BBS's display
// codes (01h pauses the display) and ESC would start a terminal sequence, so each becomes "?".
// Everything else, CP437 letters and graphics included, stays as stored.
std::string displaySafe(std::string_view name);

// `text` followed by blanks up to `width`; longer text is kept whole.
std::string padded(std::string_view text, std::size_t width);

}  // namespace quill
