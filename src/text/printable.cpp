/*
 * Replaces control bytes one for one, so the text keeps its length.
 */
#include "text/printable.h"

namespace quill {

std::string printable(std::string_view text) {
    std::string shown(text);
    for (char& c : shown)
        if ((c >= 0x01 && c <= 0x1F) || c == 0x7F) c = '?';
    return shown;
}

}  // namespace quill
