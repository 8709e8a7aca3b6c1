// What the next run does about a swap that a stop cut short, decided from its journal and what
// is under each of the swap's names now: a pure function, so that the run carries the plan
// out, the dry run says it, and a table of cases tests it.
//
// A nightly run's swap is undone: its rewrite never reached the BBS. A restore's swap is
// finished: the sysop asked for the generation it brings back, and the next nightly run would
// otherwise rewrite the very generation the restore was taking away. A file written to since
// the journal (the BBS ran) is never moved, nor a name touched where the names show no step of
// the swap: the plan then refuses, naming the file.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "userbase/generation_record.h"
#include "userbase/swap_table.h"

namespace quill {

// What is under one of the swap's names.
struct NameSeen {
    enum class Kind {
        kAbsent,
        kEntry,    // `info` says what it is
        kUnknown,  // the look-up failed for another reason than absence: `failure`
    };
    Kind kind = Kind::kAbsent;
    FileInfo info;
    Status failure;
    std::optional<std::uint64_t> digest;  // of a regular file's bytes, when they were read
};
using DirectorySeen = std::array<NameSeen, kSwapNames>;

// Looks each name up (lstat), changing nothing; with `read` each regular file is also read
// whole for its digest, so that a write is seen whatever it did to the file's time. A name
// without a path (no kept generation) is absent.
DirectorySeen lookAtSwapNames(FileSystem& fs, const SwapNames& names, bool read);

struct [[nodiscard]] RecoveryPlan {
    enum class Action {
        kRecordCompleted,  // every rename was made: only the generation record is left to write
        kUndo,             // take the renames made back, last first
        kFinishRestore,  // make a restore's renames that are left, then write its generation record
        kRefuse,         // status 255: nothing changes, the sysop decides
        kCannotTell,     // a name could not be looked up: status 1, nothing changes
    };
    enum class Reason {
        kNone,
        kMoved,      // `name` does not hold what any step of the swap leaves there
        kWrittenTo,  // the file under `name` was written to since the journal
        kLookUpFailed,
    };
    Action action = Action::kRefuse;
    Reason reason = Reason::kNone;
    SwapMode mode = SwapMode::kNightlyRun;  // who wrote the journal
    std::string from;                       // the kept folder a restore takes, if any
    std::size_t made = 0;  // steps of the journal's table (swap_table.h) the names show made
    // A step stopped between its link and its unlink leaves its file under two names; this one
    // is removed first, which puts the names at `made`.
    std::optional<std::size_t> extraName;
    // Kept folder's names still naming a file the state has elsewhere: removed first.
    std::vector<std::size_t> leftovers;
    std::size_t name = 0;  // the name a refusal is about
    Status failure;        // kCannotTell: the look-up's error
    // Which names hold a journaled file written to since (a plan that moves nothing may go on
    // over such a file, and must leave it be).
    std::array<bool, kSwapNames> written{};

    // Why a refusal refuses, as the run says it after "Unable to start: ", e.g. "an earlier
    // swap did not complete and USERS.BAK is not where it left it; see RECOVERING FROM AN
    // INTERRUPTED SWAP in the manual". For kCannotTell, "Unable to open USERS.BBS: ...".
    std::string refusal() const;
};

RecoveryPlan planRecovery(const GenerationRecord& journal, const DirectorySeen& seen);

}  // namespace quill
