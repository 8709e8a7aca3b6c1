// How an output's bytes reach its file.
#pragma once

namespace quill {

enum class OutputMode {
    kBinary,  // every byte as written
    kText,    // DOS text: every "\n" becomes CR LF, on every host; nothing added at the end
};

}  // namespace quill
