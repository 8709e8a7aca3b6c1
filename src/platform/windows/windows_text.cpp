/*
 * Converts text between CP437 bytes, UTF-16 and UTF-8, and turns Windows error codes into a
 * Status. Path bytes below 80h pass unchanged and the rest go through the glyph table, forwards or
 * by search; screen text uses the table for every byte. Error messages arrive as UTF-16, are
 * trimmed, and leave as UTF-8.
 */
#include "platform/windows/windows_text.h"

#include "text/cp437.h"

namespace quill {
namespace {

void appendUtf16(std::wstring& out, char32_t c) {
    if (c < 0x10000) {
        out.push_back(static_cast<wchar_t>(c));
    } else {
        // A surrogate pair: U+1F600 less 10000h is F600h, whose upper bits give D83Dh and lower
        // ten DE00h.
        c -= 0x10000;
        out.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
    }
}

}  // namespace

std::wstring wideFromCp437(std::string_view bytes) {
    std::wstring wide;
    for (char c : bytes) {
        // Plain char may be signed, and a byte from 80h up would then be negative and pass for
        // ASCII.
        const auto byte = static_cast<unsigned char>(c);
        // Below 80h a path byte is ASCII; only the screen shows control codes as glyphs.
        if (byte < 0x80) {
            wide.push_back(static_cast<wchar_t>(byte));
        } else {
            appendUtf16(wide, cp437Glyph(byte));
        }
    }
    return wide;
}

std::string cp437FromWide(std::wstring_view wide) {
    std::string bytes;
    // Each unit is matched alone, so a surrogate pair gives two question marks.
    for (wchar_t c : wide) {
        if (c < 0x80) {
            bytes.push_back(static_cast<char>(c));
            continue;
        }
        // The byte whose glyph it is; a character code page 437 lacks becomes "?".
        char found = '?';
        // The counter is wider than a byte, which would wrap at FFh and never end the loop.
        for (unsigned b = 0x80; b <= 0xFF; ++b)
            if (cp437Glyph(static_cast<unsigned char>(b)) == static_cast<char32_t>(c))
                found = static_cast<char>(b);
        bytes.push_back(found);
    }
    return bytes;
}

std::wstring consoleText(std::string_view bytes) {
    std::wstring wide;
    for (char c : bytes)
        appendUtf16(wide, cp437Glyph(static_cast<unsigned char>(c)));
    return wide;
}

std::string utf8FromWide(std::wstring_view wide) {
    // The API treats a length of zero as an error.
    if (wide.empty()) return std::string();
    // The first call only measures; with an explicit length no terminator is counted.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(),
                              size, nullptr, nullptr);
    }
    return out;
}

Status windowsError(DWORD code) {
    wchar_t* text = nullptr;
    // The system allocates the buffer and stores its address in text, hence the cast; it is copied
    // before LocalFree. Inserts such as %1 stay as written, because no arguments are passed.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = length > 0 && text ? std::wstring(text, length) : std::wstring();
    if (text) ::LocalFree(text);
    while (!message.empty() &&
           (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
        message.pop_back();
    // A code without a system message still gets a text, such as "Windows error 99999".
    if (message.empty()) message = L"Windows error " + std::to_wstring(code);
    const Status::Kind kind =
        code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? Status::Kind::kNotFound
        : code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS  ? Status::Kind::kExists
                                                                     : Status::Kind::kOther;
    return Status::hostError(static_cast<int>(code), utf8FromWide(message), kind);
}

}  // namespace quill
