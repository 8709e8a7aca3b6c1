// Puts the rewritten .BAK files in place of the .BBS files, and the previous .BBS files under
// the .BAK names, through MAINT.TMP. No rename ever replaces a file, and a swap that cannot
// complete is undone, so the three .BBS names always hold the records of one and the same run.
#pragma once

#include <string>
#include <vector>

#include "platform/file_system.h"
#include "userbase/record_files.h"

namespace quill {

struct SwapOutcome {
    enum class End {
        kComplete,    // every rename made and the directory synced
        kNotDurable,  // every rename made, but the directory could not be synced
        kUndone,      // a rename failed and every rename made before it was taken back
        kStuck,       // a rename failed and so did taking one back: the files are mixed
    };
    End end = End::kStuck;
    // One line per failed rename (and per failed undo or directory sync), e.g.
    // "Unable to rename USERS.BBS to MAINT.TMP: File exists".
    std::vector<std::string> problems;
    bool complete() const { return end == End::kComplete; }
};

// Swaps the three pairs in the order of kRecordFiles.
SwapOutcome swapUserBase(FileSystem& fs, const UserBaseNames& names);

// "Unable to rename USERS.BBS to MAINT.TMP: File exists".
std::string renameProblem(const std::string& from, const std::string& to, const Status& s);

}  // namespace quill
