#include "reports/display_text.h"

namespace quill {

std::string displaySafe(std::string_view name) {
    std::string safe(name);
    for (char& c : safe) {
        if (c >= 0x01 && c <= 0x1F) c = '?';
    }
    return safe;
}

std::string padded(std::string_view text, std::size_t width) {
    std::string out(text);
    if (out.size() < width) out.append(width - out.size(), ' ');
    return out;
}

}  // namespace quill
