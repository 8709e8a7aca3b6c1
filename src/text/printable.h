// Text read from a file or a directory entry, made safe to show: a crafted name must not move
// the cursor, change colours or rewrite a terminal's title.
#pragma once

#include <string>
#include <string_view>

namespace quill {

// `text` with each control byte (01h-1Fh and 7Fh) shown as "?".
std::string printable(std::string_view text);

}  // namespace quill
