#include "userbase/recovery_plan.h"

#include <vector>

#include "text/printable.h"

namespace quill {
namespace {

constexpr int kForeign = -2;  // a file the journal does not name, or no file at all

// The journal's file `f`: as the names were before the swap began.
const FileIdentity& journaled(const GenerationRecord& journal, int f) {
    const std::size_t pair = static_cast<std::size_t>(f) / 2;
    return f % 2 == 0 ? journal.lives[pair] : journal.backups[pair];
}

// A state of the names the swap (or its undo) passes through.
struct Candidate {
    SwapLayout layout;
    std::size_t made;
    std::optional<std::size_t> linkedStep;
};

std::vector<Candidate> candidates(const SwapTable& table) {
    std::vector<Candidate> all;
    for (std::size_t k = 0; k <= table.steps.size(); ++k)
        all.push_back({table.after(k), k, std::nullopt});
    for (std::size_t k = 0; k < table.steps.size(); ++k)
        all.push_back({table.linked(k), k, k});
    return all;
}

}  // namespace

DirectorySeen lookAtSwapNames(FileSystem& fs, const SwapNames& names, bool read) {
    const auto& paths = names.paths;
    DirectorySeen seen;
    for (std::size_t n = 0; n < kSwapNames; ++n) {
        if (paths[n].empty()) continue;
        Status s = fs.lookUp(paths[n], seen[n].info);
        if (!s.ok()) {
            if (!s.notFound()) {
                seen[n].kind = NameSeen::Kind::kUnknown;
                seen[n].failure = std::move(s);
            }
            continue;
        }
        seen[n].kind = NameSeen::Kind::kEntry;
        if (!read || !seen[n].info.regular) continue;
        auto opened = fs.openForReading(paths[n], FinalLink::kRefuse);
        std::uint64_t digest = 0;
        if (opened.file) s = opened.file->readToEnd(digest);
        if (!opened.file || !s.ok()) {
            seen[n].kind = NameSeen::Kind::kUnknown;
            seen[n].failure = opened.file ? std::move(s) : std::move(opened.status);
            continue;
        }
        seen[n].digest = digest;
    }
    return seen;
}

namespace {

// What each name holds: by identity one of the journal's files, or by content (a board copied
// since) every file of the same bytes, since files of equal bytes are interchangeable to every
// step.
struct NamesHeld {
    SwapLayout holds{};                        // the file by identity, kNoFile or kForeign
    std::array<unsigned, kSwapNames> could{};  // a bit for each file the name may hold
    // Another name of the same file, which a board copied with its links keeps: kNoTwin where
    // there is none. Bytes alone cannot tell it from a second file of the same bytes.
    std::array<std::size_t, kSwapNames> twin{};
};

constexpr std::size_t kNoTwin = kSwapNames;

void findTwins(const DirectorySeen& seen, NamesHeld& held) {
    held.twin.fill(kNoTwin);
    auto regular = [&seen](std::size_t n) {
        return seen[n].kind == NameSeen::Kind::kEntry && seen[n].info.regular;
    };
    for (std::size_t n = 0; n < kSwapNames; ++n) {
        if (!regular(n)) continue;
        for (std::size_t m = 0; m < n; ++m) {
            if (regular(m) && sameFile(seen[m].info, seen[n].info)) {
                held.twin[n] = m;
                held.twin[m] = n;
            }
        }
    }
}

// Fills `plan.written` with which names hold a journaled file written to since; a name that
// could not be looked up makes the plan kCannotTell, and the names are not read further.
NamesHeld lookAtNames(const GenerationRecord& journal, const DirectorySeen& seen,
                      RecoveryPlan& plan) {
    NamesHeld held;
    findTwins(seen, held);
    for (std::size_t n = 0; n < kSwapNames; ++n) {
        const NameSeen& s = seen[n];
        held.holds[n] = kNoFile;
        if (s.kind == NameSeen::Kind::kUnknown) {
            plan.action = RecoveryPlan::Action::kCannotTell;
            plan.reason = RecoveryPlan::Reason::kLookUpFailed;
            plan.name = n;
            plan.failure = s.failure;
            return held;
        }
        if (s.kind == NameSeen::Kind::kAbsent) continue;
        held.holds[n] = kForeign;
        if (!s.info.regular) continue;
        for (int f = 0; f < kSwapFiles; ++f) {
            const FileIdentity& id = journaled(journal, f);
            if (!id.isFile(s.info)) continue;
            held.holds[n] = f;
            held.could[n] = 1u << f;
            // By content where the journal names it: a time of one-second steps, or a clock
            // set back, can hide a write that kept the size.
            plan.written[n] = id.digest && s.digest ? !id.sameContent(s.info.size, *s.digest)
                                                    : !id.unchangedIn(s.info);
            break;
        }
        // No file of the journal by identity, as on a board copied with cp -a since: those
        // whose bytes it holds.
        if (held.holds[n] != kForeign || !s.digest) continue;
        for (int f = 0; f < kSwapFiles; ++f)
            if (journaled(journal, f).sameContent(s.info.size, *s.digest)) held.could[n] |= 1u << f;
    }
    return held;
}

// Whether name `n` holds what state `c` has there.
bool fits(const NamesHeld& held, const Candidate& c, std::size_t n) {
    if (c.layout[n] < 0) return held.holds[n] == kNoFile;
    return ((held.could[n] >> c.layout[n]) & 1u) != 0;
}

// A kept folder's name that still holds a file the state has under its new name: a move out
// of the folder whose removal never reached the disk, a second name of the same file.
bool leftover(const NamesHeld& held, const Candidate& c, std::size_t n) {
    if (n < kKeptNames || c.layout[n] != kNoFile || held.could[n] == 0) return false;
    for (std::size_t m = 0; m < kKeptNames; ++m)
        if (c.layout[m] >= 0 && fits(held, c, m) && ((held.could[n] >> c.layout[m]) & 1u) != 0)
            return true;
    return false;
}

// The state of the swap the names show; where none matches, the nearest, to name the first
// name that is out of place. `misses` is how many names the state does not explain.
Candidate nearestState(const SwapTable& table, const NamesHeld& held, std::size_t& misses) {
    std::vector<Candidate> all = candidates(table);
    std::size_t best = 0;
    misses = kSwapNames + 1;
    for (std::size_t i = 0; i < all.size(); ++i) {
        std::size_t missed = 0;
        for (std::size_t n = 0; n < kSwapNames; ++n)
            missed += !fits(held, all[i], n) && !leftover(held, all[i], n);
        // Two names of one file are explained only by a state with that file under both (a
        // rename by link cut between its halves), or where one of them is a leftover.
        for (std::size_t n = 0; n < kSwapNames; ++n) {
            const std::size_t m = held.twin[n];
            if (m == kNoTwin || m < n) continue;
            if (leftover(held, all[i], n) || leftover(held, all[i], m)) continue;
            missed += all[i].layout[n] < 0 || all[i].layout[n] != all[i].layout[m];
        }
        if (missed < misses) {
            best = i;
            misses = missed;
        }
    }
    return all[best];
}

// Fills in the plan's steps made and leftovers, and the first name out of place or written
// to, with why.
void placeNames(RecoveryPlan& plan, const Candidate& best, NamesHeld held) {
    plan.made = best.made;
    // A name that may hold several files holds the one the state has there.
    for (std::size_t n = 0; n < kSwapNames; ++n)
        if (best.layout[n] >= 0 && fits(held, best, n)) held.holds[n] = best.layout[n];
    for (std::size_t n = 0; n < kSwapNames; ++n)
        if (leftover(held, best, n)) plan.leftovers.push_back(n);
    for (std::size_t n = 0; n < kSwapNames && plan.reason == RecoveryPlan::Reason::kNone; ++n) {
        if (leftover(held, best, n)) continue;
        if (best.layout[n] != held.holds[n]) {
            plan.reason = RecoveryPlan::Reason::kMoved;
        } else if (plan.written[n]) {
            plan.reason = RecoveryPlan::Reason::kWrittenTo;
        }
        plan.name = n;
    }
}

// A restore's swap is finished, unless a file it would still move was written to since.
// Returns whether the plan acts (else it refuses as placeNames left it).
bool decideRestore(RecoveryPlan& plan, const Candidate& best, const SwapTable& table) {
    const bool complete = !best.linkedStep && best.made == table.steps.size();
    // A completed restore has nothing left to move, whoever wrote to its files since.
    if (plan.reason == RecoveryPlan::Reason::kWrittenTo && !complete) return false;
    plan.action = RecoveryPlan::Action::kFinishRestore;
    if (best.linkedStep) {
        plan.extraName = table.steps[*best.linkedStep].from;
        plan.made = *best.linkedStep + 1;
    }
    return true;
}

// A nightly run's swap that completed: the BBS may have used the new files since, so they stay
// as they are. But a file the swap took away (now under a .BAK name) that was written to since
// holds a caller's write made in the window of the renames: the swap is taken back so that it
// is live again, unless the new file in its place was written to too, which nobody may throw
// away.
bool decideCompletedNight(RecoveryPlan& plan) {
    std::optional<std::size_t> displaced, both;
    for (std::size_t pair = 0; pair < kRecordFiles.size(); ++pair) {
        if (!displaced && plan.written[2 * pair + 1]) displaced = 2 * pair + 1;
        if (!both && plan.written[2 * pair]) both = 2 * pair;
    }
    // A new file written to too, of any pair, would be taken away by the undo.
    if (displaced && both) {
        plan.reason = RecoveryPlan::Reason::kWrittenTo;
        plan.name = *both;
        return false;
    }
    plan.action = displaced ? RecoveryPlan::Action::kUndo : RecoveryPlan::Action::kRecordCompleted;
    return true;
}

// A nightly run's swap cut short is undone. With nothing renamed yet nothing is put back, so a
// write to a live file since loses nothing. But a new file written to under its .BAK name was
// live once: a power cut took back renames that had reached the BBS but not the disk, and the
// write it holds is in no live file. Nobody may throw it away.
bool decideNightCutShort(RecoveryPlan& plan, const Candidate& best, const SwapTable& table) {
    const bool untouched = !best.linkedStep && best.made == 0;
    if (plan.reason == RecoveryPlan::Reason::kWrittenTo && !untouched) return false;
    if (untouched) {
        for (std::size_t pair = 0; pair < kRecordFiles.size(); ++pair) {
            const std::size_t n = 2 * pair + 1;
            if (!plan.written[n]) continue;
            plan.reason = RecoveryPlan::Reason::kWrittenTo;
            plan.name = n;
            return false;
        }
    }
    plan.action = RecoveryPlan::Action::kUndo;
    if (best.linkedStep) {
        plan.extraName = table.steps[*best.linkedStep].to;
        plan.made = *best.linkedStep;
    }
    return true;
}

}  // namespace

RecoveryPlan planRecovery(const GenerationRecord& journal, const DirectorySeen& seen) {
    RecoveryPlan plan;
    plan.mode = journal.mode;
    plan.from = journal.from;
    const SwapTable& table = SwapTable::of(journal.from);
    const NamesHeld held = lookAtNames(journal, seen, plan);
    if (plan.action == RecoveryPlan::Action::kCannotTell) return plan;
    std::size_t misses = 0;
    const Candidate best = nearestState(table, held, misses);
    placeNames(plan, best, held);
    // Names no step explains: nothing is moved, and the plan says the first (the default
    // action refuses).
    if (misses > 0) return plan;
    const bool complete = !best.linkedStep && best.made == table.steps.size();
    bool acts = false;
    if (journal.mode == SwapMode::kRestore) {
        acts = decideRestore(plan, best, table);
    } else if (complete) {
        acts = decideCompletedNight(plan);
    } else {
        acts = decideNightCutShort(plan, best, table);
    }
    if (acts) plan.reason = RecoveryPlan::Reason::kNone;
    return plan;
}

std::string RecoveryPlan::refusal() const {
    // The folder's name is the journal's text: any bytes a crafted file put there.
    const std::string file = swapNameText(name, std::string(kHistory) + "\\" + printable(from));
    const char* const manual = "; see RECOVERING FROM AN INTERRUPTED SWAP in the manual";
    switch (reason) {
        case Reason::kMoved:
            return "an earlier swap did not complete and " + file + " is not where it left it" +
                   manual;
        case Reason::kWrittenTo:
            if (mode == SwapMode::kRestore)
                return "an earlier --restore did not complete and " + file +
                       " was written to since" + manual;
            return "an earlier swap did not complete and " + file +
                   " was written to since; undoing the swap would throw that write away" + manual;
        case Reason::kLookUpFailed:
            return "Unable to open " + file + ": " + failure.text();
        case Reason::kNone:
            break;
    }
    return "";
}

}  // namespace quill
