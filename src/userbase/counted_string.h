// Counted strings: a length byte, then the characters, in a field of fixed width. The bytes
// after the text belong to no text and are never touched.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace quill {

// The text of a counted string of at most `Max` characters, NUL-terminated.
template <std::size_t Max>
struct FieldText {
    std::array<char, Max + 1> chars{};
    std::size_t length = 0;
    std::string_view view() const { return {chars.data(), length}; }
};

// Copies the counted characters, ending early at a zero byte among them. A length byte above
// the field's maximum (a damaged field, or 80h and above) is clamped to the maximum, so the
// text never takes bytes from outside the field.
template <std::size_t Max>
FieldText<Max> textOf(const unsigned char* field) {
    FieldText<Max> text;
    std::size_t n = field[0];
    if (n > Max) n = Max;
    while (text.length < n && field[1 + text.length] != 0) {
        text.chars[text.length] = static_cast<char>(field[1 + text.length]);
        ++text.length;
    }
    return text;
}

}  // namespace quill
