// UserBaseUpdate's swap: the journal, the renames, the window's check, the record.
#include "text/printable.h"
#include "userbase/content_match.h"
#include "userbase/iso_date.h"
#include "userbase/recovery.h"
#include "userbase/swap_table.h"
#include "userbase/update_core.h"

namespace quill {

void UpdateCore::settleUndone(const GenerationRecord& journal, SwapMode mode,
                              std::vector<std::string>& problems) {
    if (!generationRecord_->recordAsBefore(journal, problems, livePlaced_)) return;
    // A nightly run's rewrite never applied is no generation: its files go, but for one a
    // caller wrote to while it was live in the swap, which holds that write.
    if (mode != SwapMode::kNightlyRun) return;
    for (std::size_t i = 0; i < kRecordFiles.size(); ++i) {
        const std::string& path = board_.names().backup[i];
        bool unchanged = false;
        if (Status s = holdsRecorded(fs_, path, journal.backups[i], unchanged, Match::kBytes);
            s.ok() && !unchanged) {
            bool there = false;
            if (fs_.lookFor(path, there).ok() && there) {
                problems.push_back(std::string(kRecordFiles[i].backup) +
                                   " was written to while it was live during the swap: it is "
                                   "kept, with a write " +
                                   kRecordFiles[i].live +
                                   " lacks; see RECOVERING FROM AN INTERRUPTED SWAP in the manual");
                continue;
            }
        }
        if (Status s = fs_.deleteFile(path); !s.ok() && !s.notFound())
            problems.push_back(std::string("Unable to remove ") + kRecordFiles[i].backup + ": " +
                               s.text());
    }
    if (Status s = fs_.syncDirectory("."); !s.ok())
        problems.push_back("Unable to sync the board's directory: " + s.text());
}

Status UpdateCore::writtenInWindow(const GenerationRecord& journal, const SwapNames& swapped,
                                   std::optional<std::size_t>& displaced,
                                   std::optional<std::size_t>& placed) {
    displaced.reset();
    placed.reset();
    // The files the swap took away are at the .BAK names now, renamed with their times.
    for (std::size_t i = 0; i < 3 && !displaced; ++i) {
        bool unchanged = false;
        if (Status s = unchangedSinceOpened(i, swapped.paths[2 * i + 1], unchanged); !s.ok())
            return s;
        if (!unchanged) displaced = i;
    }
    if (!displaced) return Status();
    // A file the swap put in place written to as well, of any pair, holds another write that
    // taking the swap back would throw away: neither may be.
    const std::int64_t now = fs_.currentTime();
    for (std::size_t i = 0; i < 3 && !placed; ++i) {
        const FileIdentity& made = journal.backups[i];
        FileInfo info;
        if (Status s = fs_.lookUp(swapped.paths[2 * i], info); !s.ok()) return s;
        bool same = made.unchangedIn(info);
        if (same && made.modified > now - kRecentNanoseconds) {
            auto opened = fs_.openForReading(swapped.paths[2 * i], FinalLink::kRefuse);
            if (!opened.file) return opened.status;
            std::uint64_t digest = 0;
            if (Status s = opened.file->readToEnd(digest); !s.ok()) return s;
            same = made.sameContent(info.size, digest);
        }
        if (!same) placed = i;
    }
    return Status();
}

bool UpdateCore::keptWindowWrites(const GenerationRecord& journal, const SwapNames& swapped,
                                  const SwapTable& table, SwapMode mode, CommitOutcome& outcome) {
    std::optional<std::size_t> displaced;
    std::optional<std::size_t> placed;
    const char* const kJournalKept =
        "; the journal is kept: see RECOVERING FROM AN INTERRUPTED SWAP in the manual";
    outcome.end = CommitOutcome::End::kNotComplete;
    if (Status s = writtenInWindow(journal, swapped, displaced, placed); !s.ok()) {
        outcome.problems.push_back("Unable to check the swapped files: " + s.text() + kJournalKept);
        return false;
    }
    outcome.end = CommitOutcome::End::kComplete;
    if (!displaced) return true;
    const RecordFilePair& pair = kRecordFiles[*displaced];
    if (placed) {
        outcome.end = CommitOutcome::End::kNotComplete;
        outcome.problems.push_back(std::string(kRecordFiles[*placed].live) + " and " +
                                   kRecordFiles[*displaced].backup +
                                   " were both written to during the swap" + kJournalKept);
        return false;
    }

    // Only the file taken away holds the write: the swap is taken back, so the write is in
    // the live file again and nothing is lost.
    outcome.end = CommitOutcome::End::kNotComplete;
    if (moveThrough(fs_, swapped, table, table.steps.size(), 0, outcome.problems) != 0) {
        outcome.problems.push_back(std::string(pair.live) +
                                   " was changed by another program during the swap, and the "
                                   "swap could not be undone" +
                                   kJournalKept);
        return false;
    }
    if (Status synced = syncSwapFolders(fs_, swapped); !synced.ok()) {
        outcome.problems.push_back("Unable to sync the directory: " + synced.text());
        return false;  // the journal stays, for the next run to make sure
    }
    outcome.problems.push_back(std::string(pair.live) +
                               " was changed by another program during the swap; the swap was "
                               "undone and nothing was swapped");
    outcome.end = CommitOutcome::End::kNotStarted;
    settleUndone(journal, mode, outcome.problems);
    return false;
}

bool UpdateCore::digestLiveFiles(CommitOutcome& outcome) {
    for (std::size_t i = 0; i < kRecordFiles.size(); ++i) {
        if (Status s = live_[i]->readToEnd(liveDigests_[i]); !s.ok()) {
            outcome.problems.push_back(std::string("Unable to read ") + kRecordFiles[i].live +
                                       ": " + s.text());
            return false;
        }
    }
    return true;
}

std::optional<GenerationRecord> UpdateCore::journalFor(SwapMode mode, const SwapNames& swapped,
                                                       const std::string& restoredDate,
                                                       CommitOutcome& outcome) {
    const UserBaseNames& names = board_.names();
    const bool fromKept = !restoreFrom_.empty();
    GenerationRecord journal;
    journal.state = GenerationRecord::State::kSwapUnderWay;
    journal.swapDate = today_;
    journal.mode = mode;
    journal.from = restoreFrom_;
    if (mode == SwapMode::kRestore && !fromKept) {
        journal.undoneIsPrevious = true;
        journal.undoDate = generationRecord_->previous()->dateOfGeneration();
    }
    for (std::size_t i = 0; i < kRecordFiles.size(); ++i) {
        const std::string backupPath = fromKept ? swapped.paths[kKeptNames + i] : names.backup[i];
        const std::string backupText =
            fromKept ? swapped.texts[kKeptNames + i] : swapped.texts[2 * i + 1];
        // The live files by the bytes the run read; the backups by the bytes it wrote, or for
        // a restore those it read. A nightly run's .BAK files were synced as the pass finished
        // them.
        const bool restore = mode == SwapMode::kRestore;
        const auto live =
            syncedIdentity(names.live[i], swapped.texts[2 * i], true, liveDigests_[i], outcome);
        if (!live) return std::nullopt;
        const auto backup =
            syncedIdentity(backupPath, backupText, restore,
                           restore ? backupDigests_[i] : outputs_.digest(i), outcome);
        if (!backup) return std::nullopt;
        journal.lives[i] = *live;
        journal.backups[i] = *backup;
    }
    journal.generationDate = dateOfLiveFiles(journal.lives);
    journal.liveDate = restoredDate;
    return journal;
}

std::optional<FileIdentity> UpdateCore::syncedIdentity(const std::string& path,
                                                       const std::string& text, bool sync,
                                                       std::uint64_t digest,
                                                       CommitOutcome& outcome) {
    FileInfo info;
    Status s = sync ? fs_.syncFile(path) : Status();
    if (s.ok()) s = fs_.lookUp(path, info);
    if (!s.ok()) {
        outcome.problems.push_back("Unable to sync " + text + ": " + s.text());
        return std::nullopt;
    }
    return FileIdentity::of(info, digest);
}

std::string UpdateCore::dateOfLiveFiles(const std::array<FileIdentity, 3>& lives) const {
    // Live files a restore put in place, unchanged since, are that generation again: they take
    // its date, not today's, wherever the swap files them.
    if (!livePlaced_ || !livePlaced_->placed || livePlaced_->liveDate.empty() ||
        livePlaced_->liveDate == today_)
        return "";
    for (std::size_t i = 0; i < kRecordFiles.size(); ++i) {
        const FileIdentity& placed = (*livePlaced_->placed)[i];
        if (!lives[i].digest || !placed.sameContent(lives[i].size, *lives[i].digest)) return "";
    }
    return livePlaced_->liveDate;
}

bool UpdateCore::liveFilesUnchanged(CommitOutcome& outcome) {
    const UserBaseNames& names = board_.names();
    for (std::size_t i = 0; i < kRecordFiles.size(); ++i) {
        bool unchanged = false;
        if (Status s = unchangedSinceOpened(i, names.live[i], unchanged); !s.ok()) {
            outcome.problems.push_back(std::string("Unable to read ") + kRecordFiles[i].live +
                                       ": " + s.text());
            return false;
        }
        if (!unchanged) {
            outcome.problems.push_back(std::string("Unable to swap: ") + kRecordFiles[i].live +
                                       " was changed by another program during the run; "
                                       "nothing was swapped");
            return false;
        }
    }
    return true;
}

void UpdateCore::settleCompleted(SwapMode mode, const GenerationRecord& journal,
                                 CommitOutcome& outcome) {
    outcome.end = CommitOutcome::End::kComplete;
    // What the reading left out is said, and is still in the .BAK file.
    const auto trailing = trailingBytes();
    for (std::size_t i = 0; mode == SwapMode::kNightlyRun && i < kRecordFiles.size(); ++i) {
        const RecordFilePair& pair = kRecordFiles[i];
        if (trailing[i] > 0)
            outcome.problems.push_back(std::string(pair.live) + " ended in " +
                                       std::to_string(trailing[i]) +
                                       " bytes that were no whole record: they are left out of "
                                       "the new " +
                                       pair.live + " and kept in " + pair.backup);
    }
    if (!restoreFrom_.empty()) kept_->removeEmptied(restoreFrom_, outcome.problems);
    // Invariant 8: the .BAK files now hold what the .BBS names held before the swap.
    generationRecord_->recordPrevious(recordAfter(journal), outcome.problems);
    // Callers see the bulletins of the user base in place, not before.
    outputs_.putInPlace(outcome.problems);
    if (mode != SwapMode::kNightlyRun || !generationRecord_->previous()) return;
    if (kept_->look().stopped()) return;
    const std::vector<KeptGeneration> removed = kept_->prune(keep_, outcome.problems);
    outcome.keptFolders = kept_->wholeCount() - removed.size();
    for (const KeptGeneration& gone : removed)
        outcome.removed.push_back(
            {KeptGenerations::shown(gone.folder), gone.generationRecord->dateOfGeneration()});
}

CommitOutcome UpdateCore::commit(SwapMode mode, const std::function<void()>& holdStops) {
    CommitOutcome outcome;
    // Invariant 6: what the run read of each live file, to the last byte: the journal names it
    // by that, and the swap takes it away only if the file still holds it.
    if (!digestLiveFiles(outcome)) return outcome;
    // Windows cannot rename an open file.
    for (auto& file : live_)
        file.reset();
    for (auto& file : backupInputs_)
        file.reset();
    holdStops();
    // A kept generation comes back through the .BAK names, which must be free for it: what
    // they hold is kept in its turn.
    const bool fromKept = !restoreFrom_.empty();
    // The generation a restore brings back keeps its date in the record it leaves.
    const std::string restoredDate = mode == SwapMode::kRestore ? dateRestored() : "";
    if (fromKept) {
        if (UpdateStop stop = moveAside(); stop.stopped()) {
            outcome.problems = stop.problems;
            return outcome;
        }
    }
    // Invariant 7: data that never reached the disk must not be renamed into place, and the
    // journal must name every file as it is now.
    const SwapNames swapped = swapNamesOf(restoreFrom_);
    const std::optional<GenerationRecord> journal =
        journalFor(mode, swapped, restoredDate, outcome);
    if (!journal) return outcome;
    // The BBS takes no lock: a caller who logged off during the run had his record written
    // to the live file, and the swap would throw that away. Checked last before the journal,
    // so the window it leaves is the renames alone.
    if (!liveFilesUnchanged(outcome)) return outcome;
    // A restore's journal takes the place of the record of the generation it restores: one
    // that fails leaves what is there, the record or the journal, which the next run reads as
    // a swap not begun and records as before. A nightly run's goes with the .BAK files this
    // run removes.
    const auto onFailure = mode == SwapMode::kRestore ? GenerationRecordStore::OnFailure::kLeave
                                                      : GenerationRecordStore::OnFailure::kRemove;
    if (Status s = generationRecord_->write(*journal, onFailure); !s.ok()) {
        outcome.problems.push_back(std::string("Unable to write ") + kGenerationRecord + ": " +
                                   s.text());
        return outcome;
    }
    // From the first rename on the .BAK files are part of the swap: no stop removes them.
    outputs_.joinTheSwap();
    afterRenames(swapUserBase(fs_, swapped, SwapTable::of(restoreFrom_)), mode, *journal, swapped,
                 outcome);
    checkInvariants(Stage::kCommitted, &outcome);
    return outcome;
}

std::string UpdateCore::dateRestored() const {
    return restoreFrom_.empty() ? generationRecord_->previous()->dateOfGeneration()
                                : kept_->named(restoreFrom_)->generationRecord->dateOfGeneration();
}

void UpdateCore::afterRenames(const SwapOutcome& swap, SwapMode mode,
                              const GenerationRecord& journal, const SwapNames& swapped,
                              CommitOutcome& outcome) {
    outcome.problems = swap.problems;
    outcome.end = CommitOutcome::End::kNotComplete;
    switch (swap.end) {
        case SwapOutcome::End::kComplete:
            // A caller who opened a live file just before its rename wrote into it after: his
            // record is now in the .BAK file the swap displaced.
            if (keptWindowWrites(journal, swapped, SwapTable::of(restoreFrom_), mode, outcome))
                settleCompleted(mode, journal, outcome);
            break;
        case SwapOutcome::End::kUndone:
            // Files put back into a kept folder are its again on the disk before the journal,
            // which says where they are, goes.
            if (Status s = syncSwapFolders(fs_, swapped); !s.ok()) {
                outcome.problems.push_back("Unable to sync the directory: " + s.text());
                break;  // the journal stays, for the next run to make sure
            }
            settleUndone(journal, mode, outcome.problems);
            break;
        case SwapOutcome::End::kNotDurable:
        case SwapOutcome::End::kStuck:
            // The journal stays: the next run finishes the generation record or undoes what is
            // left.
            break;
    }
}

}  // namespace quill
