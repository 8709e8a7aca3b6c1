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
    const void* zero = std::memchr(field + 1, 0, n);
    text.length =
        zero ? static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - (field + 1)) : n;
    std::memcpy(text.chars.data(), field + 1, text.length);
    return text;
}

}  // namespace quill
