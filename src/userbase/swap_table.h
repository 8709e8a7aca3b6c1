// The swap as a table: nine renames that exchange each .BBS file with its .BAK file through
// MAINT.TMP, written once. The swap runs it forward, its rollback and the undo of an
// interrupted swap run it backward, and recovery reads it to tell which step a directory
// shows. No rename ever replaces a file.
//
// The seven names a swap works on, in the order messages name them:
//   0 USERS.BBS  1 USERS.BAK  2 LASTREAD.BBS  3 LASTREAD.BAK  4 COMBINED.BBS  5 COMBINED.BAK
//   6 MAINT.TMP
// The six files of a swap are named by the name each held before it began (file 0 is the
// USERS.BBS of before the swap, and so on); MAINT.TMP held none.
//
// Per pair the steps are: X.BBS -> MAINT.TMP, X.BAK -> X.BBS, MAINT.TMP -> X.BAK. Where the
// system's rename is a hard link and then the removal of the old name (renameat2 refused), a
// stop between the two leaves the file under both names: a state between two steps, which the
// table names too.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "userbase/record_files.h"

namespace quill {

inline constexpr std::size_t kSwapNames = 7;
inline constexpr std::size_t kTemporaryName = 6;

struct RenameStep {
    std::size_t from, to;  // names, as numbered above
};

inline constexpr std::array<RenameStep, 9> kSwapSteps = {{
    {0, 6},
    {1, 0},
    {6, 1},  // USERS
    {2, 6},
    {3, 2},
    {6, 3},  // LASTREAD
    {4, 6},
    {5, 4},
    {6, 5},  // COMBINED
}};

// Which file each name holds: a file's number, or kNoFile.
inline constexpr int kNoFile = -1;
using SwapLayout = std::array<int, kSwapNames>;

// The names as a layout after `made` steps of the swap (0 to 9).
SwapLayout layoutAfter(std::size_t made);
// The names while step `step` is between its link and its unlink: both its names hold the file.
SwapLayout layoutLinked(std::size_t step);

// The names a message gives name `n`: "USERS.BBS".
const char* swapNameText(std::size_t n);
// The paths of the seven names, as the directory spells them.
std::array<std::string, kSwapNames> swapPaths(const UserBaseNames& names);

// "Unable to rename USERS.BBS to MAINT.TMP: File exists".
std::string renameProblem(std::size_t from, std::size_t to, const Status& s);

// Makes the steps from `made` up to `until` (forward) or takes them back from `made` down to
// `until` (backward), one rename each. Stops at the first that fails, with its problem line
// added to `problems`, and says how far the names then are.
std::size_t moveThrough(FileSystem& fs, const std::array<std::string, kSwapNames>& paths,
                        std::size_t made, std::size_t until, std::vector<std::string>& problems);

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

// The whole swap, forward; a rename that fails is rolled back to where the swap began, so the
// three .BBS names always hold the records of one and the same run.
SwapOutcome swapUserBase(FileSystem& fs, const UserBaseNames& names);

}  // namespace quill
