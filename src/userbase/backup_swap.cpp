#include "userbase/backup_swap.h"

#include <array>
#include <utility>

namespace quill {
namespace {

constexpr const char* kTemporary = "MAINT.TMP";

struct Pair {
    const char* live;
    const char* backup;
};
constexpr std::array<Pair, 3> kPairs = {{{"USERS.BBS", "USERS.BAK"},
                                         {"LASTREAD.BBS", "LASTREAD.BAK"},
                                         {"COMBINED.BBS", "COMBINED.BAK"}}};

std::string renameProblem(const std::string& from, const std::string& to, const Status& s) {
    return "Unable to rename " + from + " to " + to + ": " + s.text();
}

}  // namespace

SwapOutcome swapUserBase(FileSystem& fs) {
    SwapOutcome outcome;
    std::vector<std::pair<std::string, std::string>> done;
    for (const Pair& pair : kPairs) {
        const std::array<std::pair<std::string, std::string>, 3> steps = {{
            {pair.live, kTemporary},
            {pair.backup, pair.live},
            {kTemporary, pair.backup},
        }};
        for (const auto& [from, to] : steps) {
            Status s = fs.renameNoReplace(from, to);
            if (s.ok()) {
                done.emplace_back(from, to);
                continue;
            }
            outcome.problems.push_back(renameProblem(from, to, s));
            // Back out in reverse order, so every name returns to the file it held. A failed
            // undo stops there: going on could only move files further from a known state.
            for (auto it = done.rbegin(); it != done.rend(); ++it) {
                Status undo = fs.renameNoReplace(it->second, it->first);
                if (!undo.ok()) {
                    outcome.problems.push_back(renameProblem(it->second, it->first, undo));
                    outcome.problems.push_back(
                        "Not every rename could be undone: check " + std::string(pair.live) + ", " +
                        pair.backup +
                        " and MAINT.TMP, and the pairs before them, as "
                        "the manual's RECOVERING FROM AN INTERRUPTED SWAP describes");
                    return outcome;
                }
            }
            outcome.problems.push_back(
                "Every rename was undone: USERS.BBS, LASTREAD.BBS and COMBINED.BBS are as they "
                "were");
            return outcome;
        }
    }
    outcome.complete = true;
    Status synced = fs.syncDirectory(".");
    if (!synced.ok()) {
        outcome.complete = false;
        outcome.problems.push_back("Unable to sync the directory: " + synced.text());
    }
    return outcome;
}

}  // namespace quill
