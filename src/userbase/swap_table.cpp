#include "userbase/swap_table.h"

namespace quill {

SwapLayout layoutAfter(std::size_t made) {
    SwapLayout layout = {0, 1, 2, 3, 4, 5, kNoFile};
    for (std::size_t k = 0; k < made && k < kSwapSteps.size(); ++k) {
        layout[kSwapSteps[k].to] = layout[kSwapSteps[k].from];
        layout[kSwapSteps[k].from] = kNoFile;
    }
    return layout;
}

SwapLayout layoutLinked(std::size_t step) {
    SwapLayout layout = layoutAfter(step);
    layout[kSwapSteps[step].to] = layout[kSwapSteps[step].from];
    return layout;
}

const char* swapNameText(std::size_t n) {
    if (n == kTemporaryName) return kSwapTemporary;
    const RecordFilePair& pair = kRecordFiles[n / 2];
    return n % 2 == 0 ? pair.live : pair.backup;
}

std::array<std::string, kSwapNames> swapPaths(const UserBaseNames& names) {
    std::array<std::string, kSwapNames> paths;
    for (std::size_t i = 0; i < kRecordFiles.size(); ++i) {
        paths[2 * i] = names.live[i];
        paths[2 * i + 1] = names.backup[i];
    }
    paths[kTemporaryName] = names.temporary;
    return paths;
}

std::string renameProblem(std::size_t from, std::size_t to, const Status& s) {
    return std::string("Unable to rename ") + swapNameText(from) + " to " + swapNameText(to) +
           ": " + s.text();
}

std::size_t moveThrough(FileSystem& fs, const std::array<std::string, kSwapNames>& paths,
                        std::size_t made, std::size_t until, std::vector<std::string>& problems) {
    while (made != until) {
        const bool forward = made < until;
        const RenameStep& step = kSwapSteps[forward ? made : made - 1];
        const std::size_t from = forward ? step.from : step.to;
        const std::size_t to = forward ? step.to : step.from;
        if (Status s = fs.renameNoReplace(paths[from], paths[to]); !s.ok()) {
            problems.push_back(renameProblem(from, to, s));
            return made;
        }
        made = forward ? made + 1 : made - 1;
    }
    return made;
}

SwapOutcome swapUserBase(FileSystem& fs, const UserBaseNames& names) {
    SwapOutcome outcome;
    const auto paths = swapPaths(names);
    const std::size_t made = moveThrough(fs, paths, 0, kSwapSteps.size(), outcome.problems);
    if (made < kSwapSteps.size()) {
        // Back out in reverse order, so every name returns to the file it held. A failed undo
        // stops there: going on could only move files further from a known state.
        if (moveThrough(fs, paths, made, 0, outcome.problems) != 0) {
            const RecordFilePair& pair = kRecordFiles[made / 3];
            outcome.problems.push_back(std::string("Not every rename could be undone: check ") +
                                       pair.live + ", " + pair.backup +
                                       " and MAINT.TMP, and the pairs before them, as the "
                                       "manual's RECOVERING FROM AN INTERRUPTED SWAP describes");
            outcome.end = SwapOutcome::End::kStuck;
            return outcome;
        }
        outcome.problems.push_back(
            "Every rename was undone: USERS.BBS, LASTREAD.BBS and COMBINED.BBS are as they were");
        outcome.end = SwapOutcome::End::kUndone;
        return outcome;
    }
    outcome.end = SwapOutcome::End::kComplete;
    if (Status synced = fs.syncDirectory("."); !synced.ok()) {
        outcome.end = SwapOutcome::End::kNotDurable;
        outcome.problems.push_back("Unable to sync the directory: " + synced.text());
    }
    return outcome;
}

}  // namespace quill
