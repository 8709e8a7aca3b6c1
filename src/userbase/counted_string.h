// Counted strings: a length byte, then the characters, in a field of fixed width. The bytes
// after the text belong to no text and are never touched.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace quill {

// The text of a counted string of at most `Max` characters, NUL-terminated.
template <std::size_t Max>
struct FieldText {
    std::array<char, Max + 1> chars{};
    const char* c_str() const { return chars.data(); }
    std::string_view view() const { return {chars.data(), std::strlen(chars.data())}; }
};

// Copies the counted characters, ending early at a zero byte among them. A length byte above
// the field's maximum (a damaged field, or 80h and above) is clamped to the maximum, so the
// text never takes bytes from outside the field.
template <std::size_t Max>
FieldText<Max> textOf(const unsigned char* field) {
    FieldText<Max> text;
    std::size_t n = field[0];
    if (n > Max) n = Max;
    for (std::size_t i = 0; i < n && field[1 + i] != 0; ++i)
        text.chars[i] = static_cast<char>(field[1 + i]);
    return text;
}

}  // namespace quill
