#include "userbase/recovery.h"

#include <optional>

namespace quill {
namespace {

const char* const kSeeManual = "; see RECOVERING FROM AN INTERRUPTED SWAP in the manual";

Recovered stopped(UpdateStop stop) {
    Recovered r;
    r.stop = std::move(stop);
    return r;
}

// The plan's renames, from the names' state to the end it chose: what a step cut short left
// removed first, then the steps in order (finishing) or back (undoing), then the folders
// synced. An error where one failed, `failed` the line that says the recovery did not end.
std::optional<UpdateStop> makeRenames(FileSystem& fs, const SwapNames& names,
                                      const SwapTable& table, const RecoveryPlan& plan,
                                      const std::string& failed) {
    const auto& paths = names.paths;
    for (std::size_t n : plan.leftovers) {
        if (Status s = fs.deleteFile(paths[n]); !s.ok())
            return UpdateStop::unfinished(
                {"Unable to remove " + names.texts[n] + ": " + s.text(), failed});
    }
    // A rename made as a link and an unlink, cut between the two: the file is under both
    // names, and dropping one of them is the step's own end.
    if (plan.extraName) {
        if (Status s = fs.deleteFile(paths[*plan.extraName]); !s.ok())
            return UpdateStop::unfinished(
                {"Unable to remove " + names.texts[*plan.extraName] + ": " + s.text(), failed});
    }
    const bool finish = plan.action == RecoveryPlan::Action::kFinishRestore;
    const std::size_t until = finish ? table.steps.size() : 0;
    std::vector<std::string> problems;
    if (moveThrough(fs, names, table, plan.made, until, problems) != until) {
        problems.push_back(failed);
        return UpdateStop::unfinished(std::move(problems));
    }
    if (Status s = syncSwapFolders(fs, names); !s.ok())
        return UpdateStop::unfinished({"Unable to sync the directory: " + s.text()});
    return std::nullopt;
}

// A nightly run's rewrite, never applied, is no generation: its files go, but for one written
// to since. The one the .BAK files held before it is kept in QUILLM.HIS.
void removeUnapplied(FileSystem& fs, const SwapNames& names, const RecoveryPlan& plan,
                     std::vector<std::string>& notices) {
    for (std::size_t i = 0; i < kRecordFiles.size(); ++i) {
        if (plan.written[2 * i + 1]) continue;
        if (Status s = fs.deleteFile(names.paths[2 * i + 1]); !s.ok() && !s.notFound())
            notices.push_back("Unable to remove " + names.texts[2 * i + 1] + ": " + s.text());
    }
    if (Status s = fs.syncDirectory("."); !s.ok())
        notices.push_back("Unable to sync the board's directory: " + s.text());
}

}  // namespace

Recovered recover(FileSystem& fs, const SwapNames& names, GenerationRecordStore& store,
                  KeptGenerations& kept, const GenerationRecord& journal,
                  const RecoveryPlan& plan) {
    using Action = RecoveryPlan::Action;
    Recovered r;
    switch (plan.action) {
        case Action::kCannotTell:
            return stopped(UpdateStop::notStarted(plan.refusal()));
        case Action::kRefuse:
            return stopped(UpdateStop::unfinished({"Unable to start: " + plan.refusal()}));
        case Action::kRecordCompleted:
            // The swap completed and only its generation record is missing. The BBS may have used
            // the new files since, so they are left as they are. Unrecorded, the run must not go
            // on: it would take the .BAK files for no generation.
            if (!store.recordPrevious(recordAfter(journal), r.notices))
                return stopped(UpdateStop::notStarted(r.notices.back()));
            return r;
        case Action::kUndo:
        case Action::kFinishRestore:
            break;
    }
    const bool finish = plan.action == Action::kFinishRestore;
    const std::string failed =
        finish ? std::string(
                     "Unable to start: an earlier --restore did not complete and "
                     "finishing it failed") +
                     kSeeManual
               : std::string(
                     "Unable to start: an earlier swap did not complete and undoing it "
                     "failed") +
                     kSeeManual;
    const SwapTable& table = SwapTable::of(journal.from);
    if (auto stop = makeRenames(fs, names, table, plan, failed)) return stopped(std::move(*stop));
    if (finish) {
        if (!journal.from.empty()) kept.removeEmptied(journal.from, r.notices);
        if (!store.recordPrevious(recordAfter(journal), r.notices))
            return stopped(UpdateStop::notStarted(r.notices.back()));
        r.notices.push_back(
            "An earlier --restore did not complete; it was finished: USERS.BBS, LASTREAD.BBS and "
            "COMBINED.BBS hold the generation it restored");
        r.restoreFinished = true;
        return r;
    }
    if (!store.recordAsBefore(journal, r.notices))
        return stopped(UpdateStop::notStarted(r.notices.back()));
    if (journal.mode == SwapMode::kNightlyRun) removeUnapplied(fs, names, plan, r.notices);
    r.notices.push_back(
        "An earlier swap did not complete; every rename it made was undone: USERS.BBS, "
        "LASTREAD.BBS and COMBINED.BBS are as they were before it");
    return r;
}

Recovered previewRecovery(GenerationRecordStore& store, const GenerationRecord& journal,
                          const RecoveryPlan& plan) {
    using Action = RecoveryPlan::Action;
    switch (plan.action) {
        case Action::kCannotTell:
            return stopped(UpdateStop::notStarted(plan.refusal()));
        case Action::kRefuse:
            return stopped(UpdateStop::notStarted(
                "Unable to preview: an earlier swap did not complete and the next run stops "
                "with status 255: " +
                plan.refusal()));
        case Action::kUndo:
            return stopped(UpdateStop::notStarted(
                "Unable to preview: an earlier swap did not complete; the next run undoes it "
                "first"));
        case Action::kFinishRestore:
            return stopped(UpdateStop::notStarted(
                "Unable to preview: an earlier --restore did not complete; the next run "
                "finishes it first"));
        case Action::kRecordCompleted:
            break;
    }
    Recovered r;
    store.assume(recordAfter(journal));
    r.firstSteps.push_back("The next run first records an earlier swap that completed");
    return r;
}

}  // namespace quill
