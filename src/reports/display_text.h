// Text as it goes into the files the BBS shows to callers.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace quill {

// A user name as the reports show it, made once for all of them. A name is the caller's own
// text: its bytes 01h to 1Fh would act as the BBS's display codes (01h pauses the display) and
// ESC would start a terminal sequence, so each becomes "?". Everything else, CP437 letters and
// graphics included, stays as stored. A record's name has at most 35 characters; a longer
// text is cut there.
class ShownName {
  public:
    static constexpr std::size_t kLongest = 35;
    explicit ShownName(std::string_view name);
    // The name left-aligned in a field of `width` blanks (at most kLongest); a longer name is
    // kept whole.
    std::string_view in(std::size_t width) const {
        return {chars_, std::max(length_, std::min(width, kLongest))};
    }

  private:
    char chars_[kLongest];  // the name, then blanks
    std::size_t length_;
};

// The same text as printf's "%*d" with `width`.
void appendInteger(std::string& out, int value, int width);
// The same text as printf's "%*.2f" of `value` widened to double: the exact value rounded to
// the nearest hundredth, ties to even, as the C library does.
void appendHundredths(std::string& out, float value, int width);

}  // namespace quill
