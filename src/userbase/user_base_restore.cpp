// UserBaseUpdate choosing and checking the generation a restore puts back.
#include "text/printable.h"
#include "userbase/content_match.h"
#include "userbase/iso_date.h"
#include "userbase/recovery.h"
#include "userbase/swap_table.h"
#include "userbase/update_core.h"

namespace quill {

Staged<RestoreReady> UpdateCore::openForRestore(UserBaseUpdate::Effect effect,
                                                const GenerationAsked& target) {
    const bool preview = effect == UserBaseUpdate::Effect::kPreview;
    if (UpdateStop stop = begin(preview ? Mode::kRestorePreview : Mode::kRestore); stop.stopped())
        return stop;
    if (UpdateStop stop = chooseRestored(target); stop.stopped()) return stop;
    const UserBaseNames& names = board_.names();
    const std::string shown = restoreFrom_.empty() ? "" : KeptGenerations::shown(restoreFrom_);
    for (std::size_t i = 0; i < kRecordFiles.size(); ++i) {
        // Named as messages name them: the .BAK file, or the kept folder's file.
        const std::string name = restoreFrom_.empty() ? std::string(kRecordFiles[i].backup)
                                                      : shown + "\\" + kRecordFiles[i].live;
        const std::string path = restoreFrom_.empty()
                                     ? names.backup[i]
                                     : kept_->pathIn(restoreFrom_, kRecordFiles[i].live);
        UpdateStop stop =
            openInput(name, path, backupInputs_[i], Names::kDistinct, Input::kRecordFile);
        if (stop.stopped()) return stop;
    }
    if (UpdateStop stop = openLiveFiles(Names::kDistinct); stop.stopped()) return stop;
    if (UpdateStop stop = noteWrittenSince(); stop.stopped()) return stop;
    if (UpdateStop stop = checkRestoredBytes(shown); stop.stopped()) return stop;
    std::string outOfStep = companionCountProblem(
        {backupInputs_[0].get(), backupInputs_[1].get(), backupInputs_[2].get()}, ".BAK");
    if (!outOfStep.empty()) return UpdateStop::notStarted(std::move(outOfStep));
    restoredUsers_ = inputs_[0].second.size / kUserRecordSize;
    replacedUsers_ = inputs_[3].second.size / kUserRecordSize;
    if (UpdateStop stop = checkSwappable(); stop.stopped()) return stop;
    checkInvariants(Stage::kRestoreReady);
    return RestoreReady(*this);
}

UpdateStop UpdateCore::noteWrittenSince() {
    // A live file the BBS wrote to since the swap that left it holds callers' changes the
    // restore takes out of use: said, and kept in the .BAK files.
    for (std::size_t i = 0; livePlaced_ && livePlaced_->placed && i < kRecordFiles.size(); ++i) {
        if (Status s = live_[i]->readToEnd(liveDigests_[i]); !s.ok())
            return UpdateStop::notStarted(std::string("Unable to read ") + kRecordFiles[i].live +
                                          ": " + s.text());
        if ((*livePlaced_->placed)[i].sameContent(liveOpened_[i].size, liveDigests_[i])) continue;
        writtenSince_.push_back(std::string(kRecordFiles[i].live) +
                                " was written to since the run of " + livePlaced_->swapDate +
                                "; the restore moves it, with those writes, into the .BAK files");
    }
    return {};
}

UpdateStop UpdateCore::checkRestoredBytes(const std::string& shown) {
    // By content, read whole: a board copied with cp -a, or brought back from a backup, has
    // other inodes and times but the same generation.
    const GenerationRecord& restored = restoreFrom_.empty()
                                           ? *generationRecord_->previous()
                                           : *kept_->named(restoreFrom_)->generationRecord;
    for (std::size_t i = 0; i < kRecordFiles.size(); ++i) {
        const FileInfo& info = inputs_[i].second;
        if (Status s = backupInputs_[i]->readToEnd(backupDigests_[i]); !s.ok())
            return UpdateStop::notStarted("Unable to read " + inputs_[i].first + ": " + s.text());
        const FileIdentity& recorded = restored.backups[i];
        const bool same = recorded.digest ? recorded.sameContent(info.size, backupDigests_[i])
                                          : recorded.unchangedIn(info);
        if (same) continue;
        if (restoreFrom_.empty())
            return UpdateStop::notStarted(std::string("Unable to restore: ") +
                                          kRecordFiles[i].backup +
                                          " has changed since the run that left it");
        return UpdateStop::notStarted("Unable to restore: " + shown +
                                      " does not hold the generation its record names");
    }
    return {};
}

// A new board has nothing to go back to: saying so beats naming a record it never needed.
// Any .BAK file at all, even one no record vouches for, is something the sysop kept.
UpdateStop UpdateCore::nothingKept(const char* noRecord) {
    for (std::size_t i = 0; i < kRecordFiles.size(); ++i) {
        FileInfo entry;
        Status s = fs_.lookUp(board_.names().backup[i], entry);
        if (s.ok()) return UpdateStop::notStarted(noRecord);
        if (!s.notFound())
            return UpdateStop::notStarted(std::string("Unable to open ") + kRecordFiles[i].backup +
                                          ": " + s.text());
    }
    return UpdateStop::notStarted("Unable to restore: no earlier user base is kept here yet");
}

UpdateStop UpdateCore::chooseRestored(const GenerationAsked& asked) {
    using By = GenerationAsked::By;
    const std::string& target = asked.text;
    const auto& previous = generationRecord_->previous();
    const char* const kNoRecord =
        "Unable to restore: no record that the .BAK files hold the user base from before a "
        "completed run (QUILLM.GEN)";
    // The generation QUILLM.GEN says the .BAK files hold comes first: it is the newest, and
    // restoring it needs no move. Asked for by its date, it is taken too.
    bool fromBackups =
        previous && (asked.by == By::kNewest ||
                     (asked.by == By::kDate && target == previous->dateOfGeneration()));
    if (fromBackups && asked.by != By::kNewest) {
        auto holds = backupsHold(*previous);
        if (holds.stop.stopped()) return holds.stop;
        fromBackups = holds.value;
    }
    if (fromBackups) return {};
    const KeptGeneration* kept = nullptr;
    if (asked.by == By::kNewest) {
        kept = kept_->newest();
        if (!kept) return previous ? UpdateStop::notStarted(kNoRecord) : nothingKept(kNoRecord);
    } else if (asked.by == By::kDate) {
        kept = kept_->newestOf(target);
        if (!kept)
            return UpdateStop::notStarted("Unable to restore: no kept generation of " + target +
                                          " (see --list)");
    } else {
        kept = kept_->named(target);
        if (!kept) {
            return UpdateStop::notStarted("Unable to restore: no kept generation of " + target +
                                          " (see --list)");
        }
        if (!kept->whole)
            return UpdateStop::notStarted(
                "Unable to restore: " + KeptGenerations::shown(kept->folder) +
                " does not hold the generation its record names");
    }
    restoreFrom_ = kept->folder;
    return {};
}

}  // namespace quill
