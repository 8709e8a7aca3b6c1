// An output of a run (a .BAK file or a report) as the run is asked to write it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/output_mode.h"

namespace quill {

// An output under the name messages give it.
struct OutputSpec {
    std::string name;  // "QUILLM.ASC"
    std::string path;  // as opened, e.g. "TXT\quillm.asc"
    OutputMode mode;
    std::uint64_t mostBytes = 0;  // the most the run may write to it
    // A report's temporary: given as a name ("QUILLM.AS$"), opened as a path beside the
    // report ("TXT\QUILLM.AS$"); none for the .BAK files.
    std::string temporary;
    // Where a report outside the board's directory is, as the dry run lists it: said after a
    // refusal of the system to open or look at it, which names the report alone.
    std::string shownPath = {};
};

}  // namespace quill
