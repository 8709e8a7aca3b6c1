#include "userbase/backup_swap.h"

#include <array>
#include <utility>

namespace quill {
namespace {

// One rename of the swap: the paths it works on and the names messages give them.
struct Step {
    std::string from, to;
    std::string fromName, toName;
};

}  // namespace

std::string renameProblem(const std::string& from, const std::string& to, const Status& s) {
    return "Unable to rename " + from + " to " + to + ": " + s.text();
}

SwapOutcome swapUserBase(FileSystem& fs, const UserBaseNames& names) {
    SwapOutcome outcome;
    std::vector<Step> done;
    for (std::size_t i = 0; i < kRecordFiles.size(); ++i) {
        const RecordFilePair& pair = kRecordFiles[i];
        const std::array<Step, 3> steps = {{
            {names.live[i], names.temporary, pair.live, kSwapTemporary},
            {names.backup[i], names.live[i], pair.backup, pair.live},
            {names.temporary, names.backup[i], kSwapTemporary, pair.backup},
        }};
        for (const Step& step : steps) {
            Status s = fs.renameNoReplace(step.from, step.to);
            if (s.ok()) {
                done.push_back(step);
                continue;
            }
            outcome.problems.push_back(renameProblem(step.fromName, step.toName, s));
            // Back out in reverse order, so every name returns to the file it held. A failed
            // undo stops there: going on could only move files further from a known state.
            for (auto it = done.rbegin(); it != done.rend(); ++it) {
                Status undo = fs.renameNoReplace(it->to, it->from);
                if (!undo.ok()) {
                    outcome.problems.push_back(renameProblem(it->toName, it->fromName, undo));
                    outcome.problems.push_back(
                        "Not every rename could be undone: check " + std::string(pair.live) + ", " +
                        pair.backup +
                        " and MAINT.TMP, and the pairs before them, as "
                        "the manual's RECOVERING FROM AN INTERRUPTED SWAP describes");
                    outcome.end = SwapOutcome::End::kStuck;
                    return outcome;
                }
            }
            outcome.problems.push_back(
                "Every rename was undone: USERS.BBS, LASTREAD.BBS and COMBINED.BBS are as they "
                "were");
            outcome.end = SwapOutcome::End::kUndone;
            return outcome;
        }
    }
    outcome.end = SwapOutcome::End::kComplete;
    Status synced = fs.syncDirectory(".");
    if (!synced.ok()) {
        outcome.end = SwapOutcome::End::kNotDurable;
        outcome.problems.push_back("Unable to sync the directory: " + synced.text());
    }
    return outcome;
}

}  // namespace quill
