/*
 * Exchanges three live record files with their backups through one temporary name, and works out
 * which file each name holds after a given number of renames. One of two constant tables supplies
 * the steps: `after` and `linked` replay them on numbers alone, while `moveThrough` makes them on
 * disk. `swapUserBase` runs `moveThrough` forward, then backward from where it stopped if a rename
 * failed, and syncs directories only once every step is made. Tables, paths and message texts
 * share one numbering of names, so they must change together.
 */
#include "userbase/swap_table.h"

namespace quill {

const SwapTable& SwapTable::of(From from) {
    // Built once, on the first call, and alive until the program ends, so callers may hold the
    // reference.
    static const SwapTable plain = [] {
        SwapTable t;
        t.steps.assign(kSwapSteps.begin(), kSwapSteps.end());
        t.start = {0, 1, 2, 3, 4, 5, kNoFile, kNoFile, kNoFile, kNoFile};
        return t;
    }();
    static const SwapTable kept = [] {
        SwapTable t;
        t.steps = {{7, 1}, {8, 3}, {9, 5}};
        // The swap's own step k is step k + 3 here; `swapUserBase` allows for that shift when it
        // names a pair.
        t.steps.insert(t.steps.end(), kSwapSteps.begin(), kSwapSteps.end());
        t.start = {0, kNoFile, 2, kNoFile, 4, kNoFile, kNoFile, 1, 3, 5};
        return t;
    }();
    return from == From::kKeptFolder ? kept : plain;
}

SwapLayout SwapTable::after(std::size_t made) const {
    SwapLayout layout = start;
    // A `made` past the end gives the final layout. With the plain table, `made` = 2 puts file 0
    // under name 6 and file 1 under name 0, leaving name 1 empty.
    for (std::size_t k = 0; k < made && k < steps.size(); ++k) {
        layout[steps[k].to] = layout[steps[k].from];
        layout[steps[k].from] = kNoFile;
    }
    return layout;
}

// `step` must be below `steps.size()`: it indexes the table directly.
SwapLayout SwapTable::linked(std::size_t step) const {
    SwapLayout layout = after(step);
    layout[steps[step].to] = layout[steps[step].from];
    return layout;
}

SwapLayout layoutAfter(std::size_t made) {
    return SwapTable::of(SwapTable::From::kBackups).after(made);
}

SwapLayout layoutLinked(std::size_t step) {
    return SwapTable::of(SwapTable::From::kBackups).linked(step);
}

std::string swapNameText(std::size_t n, const std::string& keptShown) {
    // Tested before the division below, where 6 / 2 would give 3, past the last pair. Name 3 gives
    // pair 1's backup.
    if (n == kTemporaryName) return kSwapTemporary;
    if (n >= kKeptNames) return keptShown + "\\" + kRecordFiles[n - kKeptNames].live;
    const RecordFilePair& pair = kRecordFiles[n / 2];
    return n % 2 == 0 ? pair.live : pair.backup;
}

SwapNames swapNames(const UserBaseNames& names, const std::string& keptFolder,
                    const std::array<std::string, 3>& keptFiles, const std::string& keptShown) {
    SwapNames swap;
    for (std::size_t i = 0; i < kRecordFiles.size(); ++i) {
        swap.paths[2 * i] = names.live[i];
        swap.paths[2 * i + 1] = names.backup[i];
        // Left empty otherwise, which is how `syncSwapFolders` knows there is no second folder to
        // sync.
        if (!keptFolder.empty()) swap.paths[kKeptNames + i] = keptFolder + "\\" + keptFiles[i];
    }
    swap.paths[kTemporaryName] = names.temporary;
    for (std::size_t n = 0; n < kSwapNames; ++n)
        swap.texts[n] = swapNameText(n, keptShown);
    return swap;
}

std::string renameProblem(const SwapNames& names, std::size_t from, std::size_t to,
                          const Status& s) {
    return "Unable to rename " + names.texts[from] + " to " + names.texts[to] + ": " + s.text();
}

std::size_t moveThrough(FileSystem& fs, const SwapNames& names, const SwapTable& table,
                        std::size_t made, std::size_t until, std::vector<std::string>& problems) {
    while (made != until) {
        const bool forward = made < until;
        // `made` counts finished steps, so the next one forward is `made` and the last one to undo
        // is `made - 1`. Going back from 4, step 3 (2 to 6) is run as 6 to 2.
        const RenameStep& step = table.steps[forward ? made : made - 1];
        const std::size_t from = forward ? step.from : step.to;
        const std::size_t to = forward ? step.to : step.from;
        if (Status s = fs.renameNoReplace(names.paths[from], names.paths[to]); !s.ok()) {
            problems.push_back(renameProblem(names, from, to, s));
            return made;
        }
        made = forward ? made + 1 : made - 1;
    }
    return made;
}

Status syncSwapFolders(FileSystem& fs, const SwapNames& names) {
    Status synced = fs.syncDirectory(".");
    // A kept folder the files came from, or went back to, after the directory.
    const std::string& kept = names.paths[kKeptNames];
    if (synced.ok() && !kept.empty()) {
        synced = fs.syncDirectory(kept.substr(0, kept.find_last_of("/\\")));
        // Gone already, as a finished restore leaves it: nothing of it is left to make durable.
        if (synced.notFound()) synced = Status();
    }
    return synced;
}

SwapOutcome swapUserBase(FileSystem& fs, const SwapNames& names, const SwapTable& table) {
    SwapOutcome outcome;
    const std::size_t all = table.steps.size();
    const std::size_t made = moveThrough(fs, names, table, 0, all, outcome.problems);
    if (made < all) {
        // Invariant 8: back out in reverse order, so every name returns to the file it held. A
        // failed undo stops there: going on could only move files further from a known state.
        if (moveThrough(fs, names, table, made, 0, outcome.problems) != 0) {
            // Names the pair whose forward rename failed, not where the undo stopped. With 12
            // steps and `made` = 7 this is 4, so pair 1; below 3 the subtraction wraps, but `made`
            // itself is then the index.
            const std::size_t swapStep = made + kSwapSteps.size() - all;
            const RecordFilePair& pair =
                kRecordFiles[made < all - kSwapSteps.size() ? made : swapStep / 3];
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
    Status synced = syncSwapFolders(fs, names);
    // A failed sync leaves the renames in place; only the outcome changes.
    if (!synced.ok()) {
        outcome.end = SwapOutcome::End::kNotDurable;
        outcome.problems.push_back("Unable to sync the directory: " + synced.text());
    }
    return outcome;
}

SwapOutcome swapUserBase(FileSystem& fs, const UserBaseNames& names) {
    return swapUserBase(fs, swapNames(names), SwapTable::of(SwapTable::From::kBackups));
}

}  // namespace quill
