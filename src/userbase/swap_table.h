// The swap as a table: nine renames that exchange each .BBS file with its .BAK file through
// MAINT.TMP, written once. The swap runs it forward, its rollback and the undo of an
// interrupted swap run it backward, and recovery reads it to tell which step a directory
// shows. No rename ever replaces a file.
//
// The names a swap works on, in the order messages name them:
//   0 USERS.BBS  1 USERS.BAK  2 LASTREAD.BBS  3 LASTREAD.BAK  4 COMBINED.BBS  5 COMBINED.BAK
//   6 MAINT.TMP  and, for a restore of a kept generation, its files in QUILLM.HIS:
//   7 USERS.BBS  8 LASTREAD.BBS  9 COMBINED.BBS
// The six files of a swap are named by the name each holds when the swap's journal is
// written: file 0 is that USERS.BBS, and so on; the backups (1, 3, 5) of a restore of a kept
// generation start in its folder, and its table begins by moving them to the .BAK names.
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

inline constexpr std::size_t kSwapNames = 10;
inline constexpr std::size_t kTemporaryName = 6;
inline constexpr std::size_t kKeptNames = 7;  // the first of the kept folder's three
// The files a journal names: each pair's live file and .BAK file, numbered as the pairs.
inline constexpr int kSwapFiles = 6;

struct RenameStep {
    std::size_t from, to;  // names, as numbered above
};

// The swap itself.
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

struct SwapTable {
    std::vector<RenameStep> steps;
    SwapLayout start;

    // Where the generation swapped in comes from: the .BAK names (a nightly run, a restore of
    // the .BAK files), or a kept folder, which a restore first moves to the .BAK names.
    enum class From { kBackups, kKeptFolder };
    static const SwapTable& of(From from);
    // The table of a journal's swap: from the kept folder it names, if any.
    static const SwapTable& of(const std::string& keptFolder) {
        return of(keptFolder.empty() ? From::kBackups : From::kKeptFolder);
    }
    // The names after `made` steps.
    SwapLayout after(std::size_t made) const;
    // The names while step `step` is between its link and its unlink: both its names hold the
    // file.
    SwapLayout linked(std::size_t step) const;
};

// The same for the swap without a kept generation.
SwapLayout layoutAfter(std::size_t made);
SwapLayout layoutLinked(std::size_t step);

// The paths of the names as the directory spells them, and what messages call them. The kept
// folder's names are empty without a kept generation.
struct SwapNames {
    std::array<std::string, kSwapNames> paths, texts;
};
// `keptFolder` is the folder's path ("QUILLM.HIS\20261219"), its files named `keptFiles`
// (the board's spelling of the live names), `keptShown` as messages give it.
SwapNames swapNames(const UserBaseNames& names, const std::string& keptFolder = "",
                    const std::array<std::string, 3>& keptFiles = {},
                    const std::string& keptShown = "");
// What a message calls name `n`, the kept folder shown as `keptShown`.
std::string swapNameText(std::size_t n, const std::string& keptShown = "");

// "Unable to rename USERS.BBS to MAINT.TMP: File exists".
std::string renameProblem(const SwapNames& names, std::size_t from, std::size_t to,
                          const Status& s);

// Makes the steps of `table` from `made` up to `until` (forward) or takes them back from
// `made` down to `until` (backward), one rename each. Stops at the first that fails, with its
// problem line added to `problems`, and says how far the names then are.
std::size_t moveThrough(FileSystem& fs, const SwapNames& names, const SwapTable& table,
                        std::size_t made, std::size_t until, std::vector<std::string>& problems);

// Makes the swap's renames durable: the board's directory, and a kept folder's where the swap
// moves files out of it or back into it.
Status syncSwapFolders(FileSystem& fs, const SwapNames& names);

struct [[nodiscard]] SwapOutcome {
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

// The whole swap of `table`, forward; a rename that fails is rolled back to where the swap
// began, so the three .BBS names always hold the records of one and the same run.
SwapOutcome swapUserBase(FileSystem& fs, const SwapNames& names, const SwapTable& table);
SwapOutcome swapUserBase(FileSystem& fs, const UserBaseNames& names);

}  // namespace quill
