// Puts the rewritten .BAK files in place of the .BBS files, and the previous .BBS files under
// the .BAK names, through MAINT.TMP. No rename ever replaces a file, and a swap that cannot
// complete is undone, so the three .BBS names always hold the records of one and the same run.
#pragma once

#include <string>
#include <vector>

#include "platform/file_system.h"

namespace quill {

struct SwapOutcome {
    bool complete = false;
    // One line per failed rename (and per failed undo or directory sync), e.g.
    // "Unable to rename USERS.BBS to MAINT.TMP: File exists".
    std::vector<std::string> problems;
};

SwapOutcome swapUserBase(FileSystem& fs);

}  // namespace quill
