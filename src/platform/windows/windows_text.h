// The boundary between the program's bytes and the Windows API's UTF-16.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/status.h"

namespace quill {

// CP437 bytes, as the BBS stores paths and names, in UTF-16 with the same glyph table as the
// screen; backslashes and drive letters are kept as they are.
std::wstring wideFromCp437(std::string_view bytes);
// A name from the system, as wideFromCp437 would have made it.
std::string cp437FromWide(std::wstring_view wide);
// Printable ASCII, and every glyph, as their CP437 glyphs in UTF-16, for WriteConsoleW.
std::wstring consoleText(std::string_view bytes);
std::string utf8FromWide(std::wstring_view wide);
// The error with the system's own text, without its trailing line end.
Status windowsError(DWORD code);
inline Status lastWindowsError() {
    return windowsError(::GetLastError());
}

}  // namespace quill
