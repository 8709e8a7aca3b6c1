// UserBaseUpdate's start, which every mode takes: the lock, the board, an interrupted swap,
// QUILLM.HIS settled, the clock.
#include "text/printable.h"
#include "userbase/content_match.h"
#include "userbase/iso_date.h"
#include "userbase/recovery.h"
#include "userbase/swap_table.h"
#include "userbase/update_core.h"

namespace quill {

UpdateStop UpdateCore::begin(Mode mode) {
    mode_ = mode;
    // Invariant 1: two runs at once would write the same .BAK files and race through the same
    // renames.
    const bool preview = mode == Mode::kPreview || mode == Mode::kRestorePreview;
    if (UpdateStop stop = lock_.take(preview, notices_); stop.stopped()) return stop;
    auto found = openBoard();
    if (found.stop.stopped()) return found.stop;
    // Invariant 2: a swap a stop cut short first.
    if (found.value && found.value->state == GenerationRecord::State::kSwapUnderWay) {
        auto restoreFinished = recoverFrom(*found.value, preview);
        if (restoreFinished.stop.stopped()) return restoreFinished.stop;
        // The restore asked for is done; a nightly run goes on from it.
        if (restoreFinished.value && mode == Mode::kRestore)
            return {UpdateStop::Kind::kAlreadyDone, {}};
    }
    if (UpdateStop stop = noTemporaryLeft(); stop.stopped()) return stop;
    if (UpdateStop stop = settleHistory(preview); stop.stopped()) return stop;
    // What the record says the live files were left as: a swap that displaces them unchanged
    // gives a restored generation its own date back, and a restore says what was written
    // since. Where a night moved the .BAK files aside and then stopped, the record went with
    // them, into the folder filed last; the digests tell whether it still describes them.
    if (const auto& previous = generationRecord_->previous()) {
        livePlaced_ = *previous;
    } else if (const KeptGeneration* last = kept_->newest()) {
        livePlaced_ = *last->generationRecord;
    }
    if (mode == Mode::kNightlyRun || mode == Mode::kPreview) return checkClock();
    return {};
}

UpdateStop UpdateCore::noTemporaryLeft() {
    // Without a journal nobody knows which files a stopped swap moved: the .BAK files may hold
    // the only copy of a generation until the sysop has finished or undone it by hand.
    FileInfo temporary;
    Status s = fs_.lookUp(board_.names().temporary, temporary);
    if (s.ok())
        return UpdateStop::unfinished(
            {"Unable to start: MAINT.TMP exists, left by a swap that did not complete"});
    if (!s.notFound())
        return UpdateStop::notStarted(std::string("Unable to open ") + kSwapTemporary + ": " +
                                      s.text());
    return {};
}

UpdateStop UpdateCore::settleHistory(bool preview) {
    if (UpdateStop stop = kept_->check(); stop.stopped()) return stop;
    if (UpdateStop stop = kept_->look(); stop.stopped()) return stop;
    if (kept_->pruneCutShort()) {
        if (preview) {
            firstSteps_.push_back("The next run first removes " +
                                  KeptGenerations::shown("PRUNING") +
                                  ", left by a removal of a kept generation that was cut short");
        } else {
            kept_->finishPrune(notices_);
        }
    }
    return finishMoveAside(preview);
}

UpdateStop UpdateCore::checkClock() const {
    // A machine whose clock lost its date (a dead CMOS battery reads 1980) would delete every
    // user for inactivity. The last run's date is in QUILLM.GEN, or in the newest kept
    // generation when a run stopped after it moved the .BAK files aside.
    std::string last =
        generationRecord_->previous() ? generationRecord_->previous()->swapDate : std::string();
    for (const KeptGeneration& kept : kept_->generations())
        if (kept.whole && kept.generationRecord->swapDate > last)
            last = kept.generationRecord->swapDate;
    if (last.empty()) return {};
    const auto today = dayCountOf(today_);
    const auto lastDay = dayCountOf(last);
    if (!today || (lastDay && *today < *lastDay - 1))
        return UpdateStop::notStarted("Unable to start: the clock reads " + today_ +
                                      ", before the last run on " + last +
                                      "; set the date and run again");
    return {};
}

Checked<std::optional<GenerationRecord>> UpdateCore::openBoard() {
    if (std::string clash = board_.find(fs_); !clash.empty())
        return UpdateStop::notStarted(std::move(clash));
    if (UpdateStop stop = becomeBoardOwner(); stop.stopped()) return stop;
    const UserBaseNames& names = board_.names();
    generationRecord_.emplace(fs_, names.generationRecord, names.live[0]);
    kept_.emplace(fs_, board_);
    std::optional<GenerationRecord> found;
    if (UpdateStop stop = generationRecord_->read(found); stop.stopped()) return stop;
    return found;
}

UpdateStop UpdateCore::becomeBoardOwner() {
    // Looked at, not opened: nothing of the board is opened as root but its directory.
    FileInfo users;
    if (Status s = fs_.lookUp(board_.names().live[0], users); !s.ok()) {
        if (s.notFound()) return {};  // opening it says so
        return UpdateStop::notStarted(std::string("Unable to open ") + kRecordFiles[0].live + ": " +
                                      s.text());
    }
    if (!users.regular || !fs_.rightsOver(users).root) return {};
    if (users.owner == 0) {
        // Root's own board in a directory others may write: whatever they plant there, a
        // root run would follow as root.
        FileInfo here;
        if (Status s = fs_.lookUp(".", here); !s.ok())
            return UpdateStop::notStarted("Unable to open the current directory: " + s.text());
        if ((here.mode & 0022) != 0)
            return UpdateStop::notStarted(
                "Unable to start: USERS.BBS belongs to root but the board's directory is "
                "writable by other users; run the program as the board's owner, or make the "
                "directory writable by root alone");
        return {};
    }
    // As the board's owner, what the run creates is the board's own without a chown, and no
    // link a member of its group plants leads the run beyond what the owner may reach.
    if (Status s = fs_.becomeOwnerOf(users); !s.ok())
        return UpdateStop::notStarted("Unable to start: cannot become " +
                                      fs_.ownerNames(users).owner + ", the owner of " +
                                      kRecordFiles[0].live + ": " + s.text());
    return {};
}

SwapNames UpdateCore::swapNamesOf(const std::string& keptFolder) const {
    if (keptFolder.empty()) return swapNames(board_.names());
    std::array<std::string, 3> files;
    for (std::size_t i = 0; i < kRecordFiles.size(); ++i) {
        // As the folder spells them.
        const std::string path = kept_->pathIn(keptFolder, kRecordFiles[i].live);
        files[i] = path.substr(path.find_last_of('\\') + 1);
    }
    return swapNames(board_.names(), kept_->pathIn(keptFolder, nullptr), files,
                     KeptGenerations::shown(keptFolder));
}

UpdateStop UpdateCore::finishMoveAside(bool preview) {
    const auto& previous = generationRecord_->previous();
    bool underWay = false;
    if (previous) {
        if (Status s = kept_->moveUnderWay(*previous, underWay); !s.ok())
            return UpdateStop::notStarted("Unable to open " + std::string(kHistory) + ": " +
                                          s.text());
    }
    if (!underWay) return {};
    if (preview) {
        firstSteps_.push_back(
            "The next run first finishes moving the previous generation into QUILLM.HIS");
        return {};
    }
    std::string folder;
    if (UpdateStop stop = kept_->file(*previous, folder); stop.stopped()) return stop;
    if (Status s = generationRecord_->forget(); !s.ok())
        return UpdateStop::notStarted(std::string("Unable to remove ") + kGenerationRecord + ": " +
                                      s.text());
    notices_.push_back("An earlier run stopped while it moved the previous generation into " +
                       KeptGenerations::shown(folder) + "; the move was finished");
    return kept_->look();
}

UpdateStop UpdateCore::moveAside() {
    // The generation the .BAK files hold is never written over: moved, with its generation record,
    // into a folder of its own; what no generation record vouches for into UNRECORD.
    const auto& previous = generationRecord_->previous();
    bool recorded = false;
    if (previous) {
        // A .BAK file that cannot be looked at is no unrecorded one: it may be the record's.
        auto holds = backupsHold(*previous);
        if (holds.stop.stopped()) return holds.stop;
        recorded = holds.value;
    }
    std::string folder;
    UpdateStop stop = recorded ? kept_->file(*previous, folder) : kept_->fileUnrecorded();
    if (stop.stopped()) return stop;
    // Invariant 4, only once the move is durable: until then QUILLM.GEN still names where they
    // were.
    if (Status s = generationRecord_->forget(); !s.ok())
        return UpdateStop::notStarted(std::string("Unable to remove ") + kGenerationRecord + ": " +
                                      s.text());
    return {};
}

Checked<bool> UpdateCore::backupsHold(const GenerationRecord& previous, Match match) {
    bool holds = true;
    for (std::size_t i = 0; holds && i < kRecordFiles.size(); ++i) {
        if (Status s =
                holdsRecorded(fs_, board_.names().backup[i], previous.backups[i], holds, match);
            !s.ok())
            return UpdateStop::notStarted(std::string("Unable to open ") + kRecordFiles[i].backup +
                                          ": " + s.text());
    }
    return holds;
}

Checked<bool> UpdateCore::recoverFrom(const GenerationRecord& journal, bool preview) {
    const SwapNames names = swapNamesOf(journal.from);
    const bool byContent = journal.lives[0].digest.has_value();
    const RecoveryPlan plan = planRecovery(journal, lookAtSwapNames(fs_, names, byContent));
    Recovered done = preview ? previewRecovery(*generationRecord_, journal, plan)
                             : recover(fs_, names, *generationRecord_, *kept_, journal, plan);
    notices_.insert(notices_.end(), done.notices.begin(), done.notices.end());
    firstSteps_.insert(firstSteps_.end(), done.firstSteps.begin(), done.firstSteps.end());
    if (done.stop.stopped()) return done.stop;
    return done.restoreFinished;
}

}  // namespace quill
