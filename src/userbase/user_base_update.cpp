#include "userbase/user_base_update.h"

#include "platform/printable.h"
#include "userbase/content_match.h"
#include "userbase/iso_date.h"
#include "userbase/recovery.h"
#include "userbase/swap_table.h"

namespace quill {
namespace {

const char* const kSymbolicLink =
    ": a symbolic link (the swap renames links, not the files they name)";
// A file changed this recently may have been written again within the same step of its time.
constexpr std::int64_t kRecentNanoseconds = 2'000'000'000;
// Besides the outputs, blocks on the disk of the user base for what a run may create there:
// QUILLM.GEN and its directory entry, the manifest a kept generation takes along and its
// entry, and the folders QUILLM.HIS, the dated one and UNRECORD.
constexpr std::uint64_t kExtraBlocks = 7;

}  // namespace

// --- the stages ---

const DirectoryText& InputsOpen::displayDirectory() const {
    return update().directory_;
}

std::uint64_t InputsOpen::users() const {
    return update().liveOpened_[0].size / kUserRecordSize;
}

UserBaseStreams InputsOpen::inputStreams() const {
    UserBaseStreams streams;
    for (std::size_t i = 0; i < 3; ++i)
        streams.inputs[i] = update().live_[i].get();
    return streams;
}

Staged<OutputsOpen> InputsOpen::openOutputs(const std::vector<OutputSpec>& reports) && {
    return spend().openOutputs(reports);
}

UpdateStop InputsOpen::previewOutputs(const std::vector<OutputSpec>& reports) const {
    UserBaseUpdate& u = update();
    if (UpdateStop stop = u.checkSwappable(); stop.stopped()) return stop;
    UpdateStop clash;
    const std::vector<OutputSpec> all = u.outputSpecs(reports, clash);
    if (clash.stopped()) return clash;
    OutputSet probed(u.fs_);
    return probed.gather(all, u.inputs_, true, kExtraBlocks);
}

std::optional<InputsOpen::Restorable> InputsOpen::previousGeneration() const {
    UserBaseUpdate& u = update();
    const auto& previous = u.manifest_->previous();
    bool holds = false;
    // By the bytes, as the restore itself checks them: the dry run promises nothing it would
    // refuse.
    if (previous && !u.backupsHold(*previous, holds, Match::kBytes).stopped() && holds)
        return Restorable{previous->backups[0].size / kUserRecordSize, previous->dateOfGeneration(),
                          ""};
    const KeptGeneration* kept = u.kept_->newest();
    if (!kept) return std::nullopt;
    return Restorable{kept->users(), kept->manifest->dateOfGeneration(),
                      KeptGenerations::shown(kept->folder)};
}

InputsOpen::HistoryForeseen InputsOpen::foreseeHistory(std::size_t keep) const {
    UserBaseUpdate& u = update();
    HistoryForeseen foreseen;
    const auto& previous = u.manifest_->previous();
    bool recorded = false;
    if (previous) {
        foreseen.stop = u.backupsHold(*previous, recorded);
        if (foreseen.stop.stopped()) return foreseen;
    }
    if (!recorded) {
        for (std::size_t i = 0; i < kRecordFiles.size(); ++i) {
            FileInfo entry;
            Status s = u.fs_.lookUp(u.board_.names().backup[i], entry);
            if (s.ok()) {
                foreseen.unrecorded.push_back(kRecordFiles[i].backup);
            } else if (!s.notFound()) {
                foreseen.stop = UpdateStop::notStarted(std::string("Unable to open ") +
                                                       kRecordFiles[i].backup + ": " + s.text());
                return foreseen;
            }
        }
    }
    for (const KeptGeneration& gone : u.kept_->foreseePrune(recorded ? &*previous : nullptr, keep))
        foreseen.pruned.push_back(
            {KeptGenerations::shown(gone.folder), gone.manifest->dateOfGeneration()});
    return foreseen;
}

bool InputsOpen::manifestForeign() const {
    return update().manifest_->foreign();
}

std::vector<std::string> InputsOpen::keptGenerations() const {
    const KeptGenerations& kept = *update().kept_;
    std::vector<std::string> lines;
    for (const KeptGeneration& g : kept.generations()) {
        const std::string folder = KeptGenerations::shown(g.folder);
        lines.push_back(g.whole ? folder + ": " + std::to_string(g.users()) +
                                      " users, the user base as it was before the run of " +
                                      g.manifest->dateOfGeneration()
                                : folder +
                                      ": damaged (its record or its files do not match), left "
                                      "alone");
    }
    for (const std::string& name : kept.notFolders())
        lines.push_back(KeptGenerations::shown(name) + ": not a folder, left alone");
    if (kept.holdsUnrecorded())
        lines.push_back(KeptGenerations::shown("UNRECORD") +
                        ": .BAK files no record vouched for, never restored");
    return lines;
}

const UserBaseNames& InputsOpen::names() const {
    return update().board_.names();
}

std::vector<std::string> InputsOpen::pathsAsFound(const std::vector<OutputSpec>& reports) const {
    std::vector<std::string> paths;
    // A clash is said by the checks of the outputs.
    for (const BoardNames::Report& found : update().reportPaths(reports))
        paths.push_back(found.path);
    return paths;
}

std::array<std::uint64_t, 3> InputsOpen::trailingBytes() const {
    return update().trailingBytes();
}

UserBaseStreams OutputsOpen::streams() const {
    UserBaseStreams streams;
    for (std::size_t i = 0; i < 3; ++i) {
        streams.inputs[i] = update().live_[i].get();
        streams.backups[i] = &update().outputs_.stream(i);
    }
    return streams;
}

OutputStream& OutputsOpen::report(std::size_t index) const {
    return update().outputs_.stream(3 + index);
}

Staged<Written> OutputsOpen::finish() && {
    return spend().finishOutputs();
}

CommitOutcome Written::commit(const std::function<void()>& holdStops) && {
    return spend().commit(SwapMode::kNightlyRun, holdStops);
}

const std::vector<std::string>& RestoreReady::writtenSince() const {
    return update().writtenSince_;
}

std::uint64_t RestoreReady::previousUsers() const {
    return update().previousUsers_;
}

std::uint64_t RestoreReady::currentUsers() const {
    return update().currentUsers_;
}

std::string RestoreReady::keptFolder() const {
    const std::string& folder = update().restoreFrom_;
    return folder.empty() ? folder : KeptGenerations::shown(folder);
}

CommitOutcome RestoreReady::commit(const std::function<void()>& holdStops) && {
    return spend().commit(SwapMode::kRestore, holdStops);
}

// --- the update ---

UserBaseUpdate::UserBaseUpdate(FileSystem& fs, const ClockReading& now, StopSignals* stops)
    : fs_(fs),
      stops_(stops),
      today_(isoDate(now.year, now.month, now.day)),
      lock_(fs),
      outputs_(fs) {}

void UserBaseUpdate::tellStops() {
    if (!stops_) return;
    std::vector<std::string> paths = outputs_.createdPaths();
    if (lock_.madeFile()) paths.push_back(kLockFile);
    stops_->removeOnStop(paths);
}

UserBaseUpdate::~UserBaseUpdate() = default;

UpdateStop UserBaseUpdate::begin(Mode mode) {
    // Invariant 1: two runs at once would write the same .BAK files and race through the same
    // renames.
    const bool preview = mode == Mode::kPreview || mode == Mode::kRestorePreview;
    if (UpdateStop stop = lock_.take(preview, notices_); stop.stopped()) return stop;
    std::optional<Manifest> found;
    if (UpdateStop stop = openBoard(found); stop.stopped()) return stop;
    // Invariant 2: a swap a stop cut short first.
    if (found && found->state == Manifest::State::kSwapUnderWay) {
        bool restoreFinished = false;
        if (UpdateStop stop = recoverFrom(*found, preview, restoreFinished); stop.stopped())
            return stop;
        // The restore asked for is done; a nightly run goes on from it.
        if (restoreFinished && mode == Mode::kRestore) return {UpdateStop::Kind::kAlreadyDone, {}};
    }
    if (UpdateStop stop = noTemporaryLeft(); stop.stopped()) return stop;
    if (UpdateStop stop = settleHistory(preview); stop.stopped()) return stop;
    // What the record says the live files were left as: a swap that displaces them unchanged
    // gives a restored generation its own date back, and a restore says what was written
    // since. Where a night moved the .BAK files aside and then stopped, the record went with
    // them, into the folder filed last; the digests tell whether it still describes them.
    if (const auto& previous = manifest_->previous()) {
        livePlaced_ = *previous;
    } else if (const KeptGeneration* last = kept_->newest()) {
        livePlaced_ = *last->manifest;
    }
    if (mode == Mode::kNightlyRun || mode == Mode::kPreview) return checkClock();
    return {};
}

UpdateStop UserBaseUpdate::noTemporaryLeft() {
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

UpdateStop UserBaseUpdate::settleHistory(bool preview) {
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

UpdateStop UserBaseUpdate::checkClock() const {
    // A machine whose clock lost its date (a dead CMOS battery reads 1980) would delete every
    // user for inactivity. The last run's date is in QUILLM.GEN, or in the newest kept
    // generation when a run stopped after it moved the .BAK files aside.
    std::string last = manifest_->previous() ? manifest_->previous()->swapDate : std::string();
    for (const KeptGeneration& kept : kept_->generations())
        if (kept.whole && kept.manifest->swapDate > last) last = kept.manifest->swapDate;
    if (last.empty()) return {};
    const auto today = dayCountOf(today_);
    const auto lastDay = dayCountOf(last);
    if (!today || (lastDay && *today < *lastDay - 1))
        return UpdateStop::notStarted("Unable to start: the clock reads " + today_ +
                                      ", before the last run on " + last +
                                      "; set the date and run again");
    return {};
}

UpdateStop UserBaseUpdate::openBoard(std::optional<Manifest>& found) {
    if (std::string clash = board_.find(fs_); !clash.empty())
        return UpdateStop::notStarted(std::move(clash));
    if (UpdateStop stop = becomeBoardOwner(); stop.stopped()) return stop;
    const UserBaseNames& names = board_.names();
    manifest_.emplace(fs_, names.manifest, names.live[0]);
    kept_.emplace(fs_, board_);
    return manifest_->read(found);
}

UpdateStop UserBaseUpdate::becomeBoardOwner() {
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

SwapNames UserBaseUpdate::swapNamesOf(const std::string& keptFolder) const {
    if (keptFolder.empty()) return swapNames(board_.names());
    std::array<std::string, 3> files;
    for (std::size_t i = 0; i < 3; ++i) {
        // As the folder spells them.
        const std::string path = kept_->pathIn(keptFolder, kRecordFiles[i].live);
        files[i] = path.substr(path.find_last_of('\\') + 1);
    }
    return swapNames(board_.names(), kept_->pathIn(keptFolder, nullptr), files,
                     KeptGenerations::shown(keptFolder));
}

UpdateStop UserBaseUpdate::finishMoveAside(bool preview) {
    const auto& previous = manifest_->previous();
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
    if (UpdateStop stop = kept_->keep(*previous, folder); stop.stopped()) return stop;
    if (Status s = manifest_->forget(); !s.ok())
        return UpdateStop::notStarted(std::string("Unable to remove ") + kManifest + ": " +
                                      s.text());
    notices_.push_back("An earlier run stopped while it moved the previous generation into " +
                       KeptGenerations::shown(folder) + "; the move was finished");
    return kept_->look();
}

UpdateStop UserBaseUpdate::moveAside() {
    // The generation the .BAK files hold is never written over: moved, with its manifest,
    // into a folder of its own; what no manifest vouches for into UNRECORD.
    const auto& previous = manifest_->previous();
    bool recorded = false;
    if (previous) {
        // A .BAK file that cannot be looked at is no unrecorded one: it may be the record's.
        if (UpdateStop stop = backupsHold(*previous, recorded); stop.stopped()) return stop;
    }
    std::string folder;
    UpdateStop stop = recorded ? kept_->keep(*previous, folder) : kept_->keepUnrecorded();
    if (stop.stopped()) return stop;
    // Invariant 4, only once the move is durable: until then QUILLM.GEN still names where they
    // were.
    if (Status s = manifest_->forget(); !s.ok())
        return UpdateStop::notStarted(std::string("Unable to remove ") + kManifest + ": " +
                                      s.text());
    return {};
}

UpdateStop UserBaseUpdate::backupsHold(const Manifest& previous, bool& holds, Match match) {
    holds = true;
    for (std::size_t i = 0; holds && i < kRecordFiles.size(); ++i) {
        if (Status s =
                holdsRecorded(fs_, board_.names().backup[i], previous.backups[i], holds, match);
            !s.ok())
            return UpdateStop::notStarted(std::string("Unable to open ") + kRecordFiles[i].backup +
                                          ": " + s.text());
    }
    return {};
}

UpdateStop UserBaseUpdate::recoverFrom(const Manifest& journal, bool preview,
                                       bool& restoreFinished) {
    const SwapNames names = swapNamesOf(journal.from);
    const bool byContent = journal.lives[0].digest.has_value();
    const RecoveryPlan plan = planRecovery(journal, lookAtSwapNames(fs_, names, byContent));
    Recovered done = preview ? previewRecovery(*manifest_, journal, plan)
                             : recover(fs_, names, *manifest_, *kept_, journal, plan);
    notices_.insert(notices_.end(), done.notices.begin(), done.notices.end());
    firstSteps_.insert(firstSteps_.end(), done.firstSteps.begin(), done.firstSteps.end());
    restoreFinished = done.restoreFinished;
    return done.stop;
}

UpdateStop UserBaseUpdate::openInput(const std::string& name, const std::string& path,
                                     std::unique_ptr<InputFile>& into, bool distinct,
                                     bool recordFile) {
    FileInfo entry;
    if (recordFile) {
        // The open below says why a record file is missing or cannot be reached.
        if (Status s = fs_.lookUp(path, entry); !s.ok() && !s.notFound())
            return UpdateStop::notStarted("Unable to open " + name + ": " + s.text());
        else if (s.ok() && entry.symbolicLink)
            return UpdateStop::notStarted("Unable to open " + name + kSymbolicLink);
    }
    // CONFIG.RA may be a link to the BBS's own; a record file never is.
    auto opened = fs_.openForReading(path, recordFile ? FinalLink::kRefuse : FinalLink::kFollow);
    if (!opened.file)
        return UpdateStop::notStarted("Unable to open " + name + ": " + opened.status.text());
    FileInfo info;
    Status described = opened.file->describe(info);
    if (!described.ok())
        return UpdateStop::notStarted("Unable to open " + name + ": " + described.text());
    // A pipe would hang a run under cron, a device never end, a directory fail mid-run.
    if (!info.regular)
        return UpdateStop::notStarted("Unable to open " + name + ": not a regular file");
    if (distinct) {
        for (const auto& [earlier, earlierInfo] : inputs_) {
            if (sameFile(earlierInfo, info))
                return UpdateStop::notStarted("Unable to open " + name +
                                              ": it is the same file as " + earlier);
        }
    }
    inputs_.emplace_back(name, info);
    into = std::move(opened.file);
    return {};
}

Staged<InputsOpen> UserBaseUpdate::openInputs(bool preview) {
    if (UpdateStop stop = begin(preview ? Mode::kPreview : Mode::kNightlyRun); stop.stopped())
        return stop;
    if (UpdateStop stop = openLiveFiles(false); stop.stopped()) return stop;
    if (UpdateStop stop = openInput(kConfiguration, board_.configuration(), config_, false, false);
        stop.stopped())
        return stop;
    DirectoryRead directory = readDisplayFileDirectory(*config_);
    config_.reset();
    if (!directory.status.ok())
        return UpdateStop::notStarted(std::string("Unable to read ") + kConfiguration + ": " +
                                      directory.status.text());
    directory_ = directory.text;
    // Companions out of step (a swap cut short between two pairs leaves them so) stop the run
    // before the .BAK files, which may hold the other half of a generation, are opened.
    std::string outOfStep = companionCountProblem({live_[0].get(), live_[1].get(), live_[2].get()});
    if (!outOfStep.empty()) return UpdateStop::notStarted(std::move(outOfStep));
    return InputsOpen(*this);
}

Staged<RestoreReady> UserBaseUpdate::openForRestore(bool preview, const std::string& target) {
    if (UpdateStop stop = begin(preview ? Mode::kRestorePreview : Mode::kRestore); stop.stopped())
        return stop;
    if (UpdateStop stop = chooseRestored(target); stop.stopped()) return stop;
    const UserBaseNames& names = board_.names();
    const std::string shown = restoreFrom_.empty() ? "" : KeptGenerations::shown(restoreFrom_);
    for (std::size_t i = 0; i < 3; ++i) {
        // Named as messages name them: the .BAK file, or the kept folder's file.
        const std::string name = restoreFrom_.empty() ? std::string(kRecordFiles[i].backup)
                                                      : shown + "\\" + kRecordFiles[i].live;
        const std::string path = restoreFrom_.empty()
                                     ? names.backup[i]
                                     : kept_->pathIn(restoreFrom_, kRecordFiles[i].live);
        UpdateStop stop = openInput(name, path, backupInputs_[i], true, true);
        if (stop.stopped()) return stop;
    }
    if (UpdateStop stop = openLiveFiles(true); stop.stopped()) return stop;
    if (UpdateStop stop = noteWrittenSince(); stop.stopped()) return stop;
    if (UpdateStop stop = checkRestoredBytes(shown); stop.stopped()) return stop;
    std::string outOfStep = companionCountProblem(
        {backupInputs_[0].get(), backupInputs_[1].get(), backupInputs_[2].get()}, ".BAK");
    if (!outOfStep.empty()) return UpdateStop::notStarted(std::move(outOfStep));
    previousUsers_ = inputs_[0].second.size / kUserRecordSize;
    currentUsers_ = inputs_[3].second.size / kUserRecordSize;
    if (UpdateStop stop = checkSwappable(); stop.stopped()) return stop;
    return RestoreReady(*this);
}

UpdateStop UserBaseUpdate::noteWrittenSince() {
    // A live file the BBS wrote to since the swap that left it holds callers' changes the
    // restore takes out of use: said, and kept in the .BAK files.
    for (std::size_t i = 0; livePlaced_ && livePlaced_->placed && i < 3; ++i) {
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

UpdateStop UserBaseUpdate::checkRestoredBytes(const std::string& shown) {
    // By content, read whole: a board copied with cp -a, or brought back from a backup, has
    // other inodes and times but the same generation.
    const Manifest& restored =
        restoreFrom_.empty() ? *manifest_->previous() : *kept_->named(restoreFrom_)->manifest;
    for (std::size_t i = 0; i < 3; ++i) {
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
UpdateStop UserBaseUpdate::nothingKept(const char* noRecord) {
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

UpdateStop UserBaseUpdate::chooseRestored(const std::string& target) {
    const auto& previous = manifest_->previous();
    const char* const kNoRecord =
        "Unable to restore: no record that the .BAK files hold the user base from before a "
        "completed run (QUILLM.GEN)";
    // The generation QUILLM.GEN says the .BAK files hold comes first: it is the newest, and
    // restoring it needs no move. Asked for by its date, it is taken too.
    bool fromBackups = previous && (target.empty() || target == previous->dateOfGeneration());
    if (fromBackups && !target.empty()) {
        if (UpdateStop stop = backupsHold(*previous, fromBackups); stop.stopped()) return stop;
    }
    if (fromBackups) return {};
    const KeptGeneration* kept = nullptr;
    if (target.empty()) {
        kept = kept_->newest();
        if (!kept) return previous ? UpdateStop::notStarted(kNoRecord) : nothingKept(kNoRecord);
    } else if (dayCountOf(target)) {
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

UpdateStop UserBaseUpdate::openLiveFiles(bool distinct) {
    const UserBaseNames& names = board_.names();
    const std::int64_t openedAt = fs_.currentTime();
    for (std::size_t i = 0; i < 3; ++i) {
        UpdateStop stop = openInput(kRecordFiles[i].live, names.live[i], live_[i], distinct, true);
        if (stop.stopped()) return stop;
        liveOpened_[i] = inputs_.back().second;
        // Where a file's time has one-second steps (FAT, ext4 with small inodes, some
        // kernels), or comes from another clock (FAT's local time, a server's), a write in
        // the same second as the last keeps size and time alike: such a file is checked by
        // its bytes before the swap.
        recent_[i] = liveOpened_[i].modified > openedAt - kRecentNanoseconds;
    }
    return {};
}

UpdateStop UserBaseUpdate::checkSwappable() {
    // Else the run would move the .BAK files aside and write the new ones, and then fail every
    // rename.
    if (Status s = fs_.checkRenamable(); !s.ok())
        return UpdateStop::notStarted(
            "Unable to start: the swap cannot rename files in this directory: " + s.text());
    // A file the directory may rename may still refuse it.
    const UserBaseNames& names = board_.names();
    for (std::size_t i = 0; i < 6; ++i) {
        const std::string& path = i % 2 == 0 ? names.live[i / 2] : names.backup[i / 2];
        const char* name = i % 2 == 0 ? kRecordFiles[i / 2].live : kRecordFiles[i / 2].backup;
        FileInfo entry;
        if (Status s = fs_.lookUp(path, entry); !s.ok()) {
            if (s.notFound()) continue;  // a .BAK file not made yet
            return UpdateStop::notStarted(std::string("Unable to open ") + name + ": " + s.text());
        }
        if (!entry.regular) continue;
        std::string why;
        if (Status s = fs_.renameRefusal(path, why); !s.ok())
            return UpdateStop::notStarted(std::string("Unable to open ") + name + ": " + s.text());
        if (!why.empty())
            return UpdateStop::notStarted(std::string("Unable to start: ") + name +
                                          " cannot be renamed: it is " + why);
    }
    // The BBS, which may run as another user, must keep its access to the files the run
    // creates: they take USERS.BBS's owner and group as far as the runner may give them.
    const FileInfo& users = liveOpened_[0];
    const RunnerRights rights = fs_.rightsOver(users);
    const bool groupWrites = (users.mode & 0060) == 0060;
    if (rights.root || rights.owner || (rights.inGroup && groupWrites)) return {};
    const OwnerNames owners = fs_.ownerNames(users);
    return UpdateStop::notStarted("Unable to start: USERS.BBS belongs to " + owners.owner + ":" +
                                  owners.group +
                                  " and the files this run creates would lock them out; run it "
                                  "as root, as " +
                                  owners.owner + " or as a member of " + owners.group);
}

std::vector<BoardNames::Report> UserBaseUpdate::reportPaths(
    const std::vector<OutputSpec>& reports) const {
    std::vector<std::string> names, paths;
    for (const OutputSpec& report : reports) {
        names.push_back(report.name);
        paths.push_back(report.path);
    }
    return board_.reportPaths(fs_, names, paths);
}

std::vector<OutputSpec> UserBaseUpdate::outputSpecs(const std::vector<OutputSpec>& reports,
                                                    UpdateStop& clash) const {
    std::vector<OutputSpec> all;
    for (std::size_t i = 0; i < 3; ++i)
        all.push_back({kRecordFiles[i].backup, board_.names().backup[i], OutputMode::kBinary,
                       liveOpened_[i].size, ""});
    const std::vector<BoardNames::Report> found = reportPaths(reports);
    for (std::size_t r = 0; r < reports.size(); ++r) {
        OutputSpec report = reports[r];
        report.path = found[r].path;
        if (report.path.find_first_of("/\\") != std::string::npos)
            report.shownPath = printable(report.path);
        if (!found[r].clash.empty()) {
            clash = UpdateStop::notStarted(found[r].clash);
            return {};
        }
        // Beside the report, in the case of the board.
        if (!report.temporary.empty()) {
            const auto slash = report.path.find_last_of("/\\");
            const std::string folder =
                slash == std::string::npos ? "" : report.path.substr(0, slash + 1);
            report.temporary = folder + board_.created(report.temporary.c_str());
        }
        all.push_back(std::move(report));
    }
    return all;
}

Staged<OutputsOpen> UserBaseUpdate::openOutputs(const std::vector<OutputSpec>& reports) {
    if (UpdateStop stop = checkSwappable(); stop.stopped()) return stop;
    UpdateStop clash;
    const std::vector<OutputSpec> all = outputSpecs(reports, clash);
    if (clash.stopped()) return clash;  // nothing is open yet
    const UpdateStop gathered = outputs_.gather(all, inputs_, false, kExtraBlocks);
    tellStops();
    if (gathered.stopped()) return gathered;
    // Every check that can be made before writing has passed.
    if (UpdateStop stop = moveAside(); stop.stopped()) {
        outputs_.abandon();
        return stop;
    }
    const UpdateStop created = outputs_.createBackups();
    tellStops();
    if (created.stopped()) return created;
    std::vector<FileInfo> lives(liveOpened_.begin(), liveOpened_.end());
    std::vector<std::string> acls;
    for (const auto& live : live_)
        acls.push_back(live->accessControl());
    if (UpdateStop stop = outputs_.empty(lives, acls); stop.stopped()) return stop;
    return OutputsOpen(*this);
}

Staged<Written> UserBaseUpdate::finishOutputs() {
    // Invariant 5: a short .BAK file must never take the place of its .BBS file.
    if (UpdateStop stop = outputs_.finish(); stop.stopped()) return stop;
    return Written(*this);
}

Status UserBaseUpdate::unchangedSinceOpened(std::size_t i, const std::string& path,
                                            bool& unchanged) {
    unchanged = false;
    FileInfo now;
    // Gone is changed; a look-up or a read that fails says its own error.
    if (Status s = fs_.lookUp(path, now); !s.ok()) return s.notFound() ? Status() : s;
    if (!FileIdentity::of(liveOpened_[i]).unchangedIn(now)) return Status();
    if (!recent_[i]) {
        unchanged = true;
        return Status();
    }
    auto opened = fs_.openForReading(path, FinalLink::kRefuse);
    if (!opened.file) return opened.status.notFound() ? Status() : opened.status;
    std::uint64_t digest = 0;
    if (Status s = opened.file->readToEnd(digest); !s.ok()) return s;
    unchanged = digest == liveDigests_[i];
    return Status();
}

std::array<std::uint64_t, 3> UserBaseUpdate::trailingBytes() const {
    std::array<std::uint64_t, 3> rest{};
    for (std::size_t i = 0; i < 3; ++i)
        rest[i] = liveOpened_[i].size % kRecordFiles[i].recordSize;
    return rest;
}

void UserBaseUpdate::settleUndone(const Manifest& journal, SwapMode mode,
                                  std::vector<std::string>& problems) {
    if (!manifest_->recordAsBefore(journal, problems, livePlaced_)) return;
    // A nightly run's rewrite never applied is no generation: its files go, but for one a
    // caller wrote to while it was live in the swap, which holds that write.
    if (mode != SwapMode::kNightlyRun) return;
    for (std::size_t i = 0; i < 3; ++i) {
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

Status UserBaseUpdate::writtenInWindow(const Manifest& journal, const SwapNames& swapped,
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

bool UserBaseUpdate::keptWindowWrites(const Manifest& journal, const SwapNames& swapped,
                                      const SwapTable& table, SwapMode mode,
                                      CommitOutcome& outcome) {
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
    outcome.end = CommitOutcome::End::kNotBegun;
    settleUndone(journal, mode, outcome.problems);
    return false;
}

bool UserBaseUpdate::digestLiveFiles(CommitOutcome& outcome) {
    for (std::size_t i = 0; i < 3; ++i) {
        if (Status s = live_[i]->readToEnd(liveDigests_[i]); !s.ok()) {
            outcome.problems.push_back(std::string("Unable to read ") + kRecordFiles[i].live +
                                       ": " + s.text());
            return false;
        }
    }
    return true;
}

std::optional<Manifest> UserBaseUpdate::journalFor(SwapMode mode, const SwapNames& swapped,
                                                   const std::string& restoredDate,
                                                   CommitOutcome& outcome) {
    const UserBaseNames& names = board_.names();
    const bool fromKept = !restoreFrom_.empty();
    Manifest journal;
    journal.state = Manifest::State::kSwapUnderWay;
    journal.swapDate = today_;
    journal.mode = mode;
    journal.from = restoreFrom_;
    if (mode == SwapMode::kRestore && !fromKept) {
        journal.undoneIsPrevious = true;
        journal.undoDate = manifest_->previous()->dateOfGeneration();
    }
    for (std::size_t i = 0; i < 3; ++i) {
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

std::optional<FileIdentity> UserBaseUpdate::syncedIdentity(const std::string& path,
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

std::string UserBaseUpdate::dateOfLiveFiles(const std::array<FileIdentity, 3>& lives) const {
    // Live files a restore put in place, unchanged since, are that generation again: they take
    // its date, not today's, wherever the swap files them.
    if (!livePlaced_ || !livePlaced_->placed || livePlaced_->liveDate.empty() ||
        livePlaced_->liveDate == today_)
        return "";
    for (std::size_t i = 0; i < 3; ++i) {
        const FileIdentity& placed = (*livePlaced_->placed)[i];
        if (!lives[i].digest || !placed.sameContent(lives[i].size, *lives[i].digest)) return "";
    }
    return livePlaced_->liveDate;
}

bool UserBaseUpdate::liveFilesUnchanged(CommitOutcome& outcome) {
    const UserBaseNames& names = board_.names();
    for (std::size_t i = 0; i < 3; ++i) {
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

void UserBaseUpdate::settleCompleted(SwapMode mode, const Manifest& journal,
                                     CommitOutcome& outcome) {
    outcome.end = CommitOutcome::End::kComplete;
    // What the reading left out is said, and is still in the .BAK file.
    const auto trailing = trailingBytes();
    for (std::size_t i = 0; mode == SwapMode::kNightlyRun && i < 3; ++i) {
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
    manifest_->recordPrevious(recordAfter(journal), outcome.problems);
    // Callers see the bulletins of the user base in place, not before.
    outputs_.putInPlace(outcome.problems);
    if (mode != SwapMode::kNightlyRun || !manifest_->previous()) return;
    if (kept_->look().stopped()) return;
    const std::vector<KeptGeneration> removed = kept_->prune(keep_, outcome.problems);
    outcome.keptFolders = kept_->wholeCount() - removed.size();
    for (const KeptGeneration& gone : removed)
        outcome.removed.push_back(
            {KeptGenerations::shown(gone.folder), gone.manifest->dateOfGeneration()});
}

CommitOutcome UserBaseUpdate::commit(SwapMode mode, const std::function<void()>& holdStops) {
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
    const std::optional<Manifest> journal = journalFor(mode, swapped, restoredDate, outcome);
    if (!journal) return outcome;
    // The BBS takes no lock: a caller who logged off during the run had his record written
    // to the live file, and the swap would throw that away. Checked last before the journal,
    // so the window it leaves is the renames alone.
    if (!liveFilesUnchanged(outcome)) return outcome;
    // A restore's journal takes the place of the record of the generation it restores: one
    // that fails leaves what is there, the record or the journal, which the next run reads as
    // a swap not begun and records as before. A nightly run's goes with the .BAK files this
    // run removes.
    const auto onFailure = mode == SwapMode::kRestore ? ManifestStore::OnFailure::kLeave
                                                      : ManifestStore::OnFailure::kRemove;
    if (Status s = manifest_->write(*journal, onFailure); !s.ok()) {
        outcome.problems.push_back(std::string("Unable to write ") + kManifest + ": " + s.text());
        return outcome;
    }
    // From the first rename on the .BAK files are part of the swap: no stop removes them.
    outputs_.keep();
    afterRenames(swapUserBase(fs_, swapped, SwapTable::of(fromKept)), mode, *journal, swapped,
                 outcome);
    return outcome;
}

std::string UserBaseUpdate::dateRestored() const {
    return restoreFrom_.empty() ? manifest_->previous()->dateOfGeneration()
                                : kept_->named(restoreFrom_)->manifest->dateOfGeneration();
}

void UserBaseUpdate::afterRenames(const SwapOutcome& swap, SwapMode mode, const Manifest& journal,
                                  const SwapNames& swapped, CommitOutcome& outcome) {
    const bool fromKept = !restoreFrom_.empty();
    outcome.problems = swap.problems;
    outcome.end = CommitOutcome::End::kNotComplete;
    switch (swap.end) {
        case SwapOutcome::End::kComplete:
            // A caller who opened a live file just before its rename wrote into it after: his
            // record is now in the .BAK file the swap displaced.
            if (keptWindowWrites(journal, swapped, SwapTable::of(fromKept), mode, outcome))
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
            // The journal stays: the next run finishes the manifest or undoes what is left.
            break;
    }
}

}  // namespace quill
