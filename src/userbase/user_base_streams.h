// The files one pass over the user base reads and writes, borrowed from whoever opened them.
#pragma once

#include <array>

namespace quill {

class InputFile;
class OutputStream;

// In the order of kRecordFiles (record_files.h).
struct UserBaseStreams {
    std::array<InputFile*, 3> inputs{};
    std::array<OutputStream*, 3> backups{};  // none for a dry run, which writes nothing
};

}  // namespace quill
