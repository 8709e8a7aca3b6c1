#include "reports/display_text.h"

namespace quill {

void appendName(std::string& out, std::string_view name, std::size_t width) {
    for (char c : name)
        out.push_back(c >= 0x01 && c <= 0x1F ? '?' : c);
    if (name.size() < width) out.append(width - name.size(), ' ');
}

}  // namespace quill
