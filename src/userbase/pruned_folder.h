// A kept generation's folder as a run that removed it, or would, says it.
#pragma once

#include <string>

namespace quill {

// A kept folder --keep removes, as messages name it, with the date of the run its generation
// preceded: "QUILLM.HIS\20261226", "2026-12-26".
struct PrunedFolder {
    std::string folder, date;
};

}  // namespace quill
