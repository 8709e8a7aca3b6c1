// Golden files of the bulletins and the log, and how whole files are made of their pieces.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace quill::testing {

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::string golden(const std::string& name) {
    return readFile(std::string(QUILL_FIXTURES) + "/golden/" + name);
}

// `rows` put into a bulletin after its first `headerLines` lines.
inline std::string withRows(const std::string& whole, int headerLines, const std::string& rows) {
    std::size_t at = 0;
    for (int i = 0; i <= headerLines; ++i)
        at = whole.find("\r\n", at) + 2;
    return whole.substr(0, at - 2) + rows + whole.substr(at - 2);
}

// The bulletins of the documented example: Night Owl's bar and Silent Reader's no-message row.
inline std::string exampleBulletin(bool ansi) {
    return ansi ? withRows(golden("empty_bulletin.ans"), 5,
                           golden("night_owl_row.ans") + golden("no_message_row.ans"))
                : withRows(golden("empty_bulletin.asc"), 4,
                           golden("night_owl_row.asc") + golden("no_message_row.asc"));
}

}  // namespace quill::testing
