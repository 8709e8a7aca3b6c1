// What a dry run shows: one line on standard output for each user whose record the run would
// change or delete, and a summary. It takes the evaluation's decisions in place of the files.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/user_counts.h"
#include "options/run_settings.h"
#include "policy/user_evaluator.h"
#include "userbase/kept_generations.h"
#include "userbase/record_files.h"
#include "userbase/records.h"

namespace quill {

class Console;

class DryRunListing {
  public:
    DryRunListing(const RunSettings& settings, Console& console)
        : settings_(settings), console_(console) {}

    // One user: `original` as read, `result` as the evaluation left it.
    void list(const UserRecord& original, const UserRecord& result, const UserDecision& decision);
    void showSummary();

  private:
    const RunSettings& settings_;
    Console& console_;
    UserCounts counts_;
};

// What the dry run says before its listing: the policy as the run would apply it, how the
// command line was read where that may surprise (`notes`), the files it would write, and what
// --restore would find. Sections are parted by one empty line.
// `files` are the reports' paths, after the record files `names`; `kept` the lines of the
// kept generations, and `restorable` what --restore would take: its users, the date of the
// swap that left it, and its kept folder or none for the .BAK files.
struct RestoreTarget {
    std::uint64_t users = 0;
    std::string date, folder;
};
// What the dry run says of QUILLM.GEN and the kept generations before its listing.
struct Generations {
    std::vector<std::string> kept;         // a line for each folder of QUILLM.HIS
    bool foreignGenerationRecord = false;  // QUILLM.GEN is there but no record of this program
    std::optional<RestoreTarget> restorable;
};
void showDryRunPlan(Console& console, const RunSettings& settings,
                    const std::vector<std::string>& notes, const UserBaseNames& names,
                    const std::vector<std::string>& files, const Generations& generations);
// After the summary: each record file's bytes after its last whole record, in the order of
// the record files, as the run would leave them out.
void showTrailingBytes(Console& console, const std::array<std::uint64_t, 3>& trailing);

// What the run would do to the history: move .BAK files no record vouches for into UNRECORD
// (`unrecorded`, as messages name them), and remove the folders `pruned` after the swap.
void showHistoryForeseen(Console& console, const std::vector<std::string>& unrecorded,
                         const std::vector<PrunedFolder>& pruned, std::size_t keep);

// A user's name as the listing shows it: control bytes 01h-1Fh as "?", every other byte as
// its code page 437 character in UTF-8, or with `cp437` as that byte itself.
std::string listedName(std::string_view name, bool cp437);
// The same, added to the end of `out`.
void appendListedName(std::string& out, std::string_view name, bool cp437);

}  // namespace quill
