// Code page 437 as the screen shows it: every byte, control codes included, has a glyph.
#pragma once

#include <string>
#include <string_view>

namespace quill {

char32_t cp437Glyph(unsigned char byte);
// The UTF-8 form of each byte's glyph.
std::string cp437ToUtf8(std::string_view bytes);
void appendUtf8(std::string& out, char32_t codePoint);

}  // namespace quill
