/*
 * Passes the calls of the stage handles and of UserBaseUpdate to one UpdateCore, which holds the
 * streams, records and counts they report. UserBaseUpdate owns that core and the handles borrow
 * it, so a handle must not be used once the update is gone. Calls that lead on go through spend(),
 * which nulls the handle's pointer, while the getters go through core() and need a handle not yet
 * spent. The questions a dry run asks (previewOutputs, restorable, foreseeHistory) are worked out
 * here from the core's state and the file system.
 */
#include "userbase/user_base_update.h"

#include "text/printable.h"
#include "userbase/content_match.h"
#include "userbase/iso_date.h"
#include "userbase/recovery.h"
#include "userbase/swap_table.h"
#include "userbase/update_core.h"

namespace quill {

// --- the stages ---

const DirectoryText& InputsOpen::displayDirectory() const {
    return core().directory_;
}

std::uint64_t InputsOpen::users() const {
    // Integer division drops a part record at the end: a file of two and a half records counts as
    // 2 users.
    return core().liveOpened_[0].size / kUserRecordSize;
}

UserBaseStreams InputsOpen::inputStreams() const {
    // `backups` stays null, as its initialiser leaves it, so whoever takes these streams must read
    // null as nothing to write.
    UserBaseStreams streams;
    for (std::size_t i = 0; i < kRecordFiles.size(); ++i)
        streams.inputs[i] = core().live_[i].get();
    return streams;
}

Staged<OutputsOpen> InputsOpen::openOutputs(const std::vector<OutputSpec>& reports) && {
    // spend() empties the handle before the core starts its work, so a stop uses it up too: the
    // same InputsOpen cannot try again.
    return spend().openOutputs(reports);
}

UpdateStop InputsOpen::previewOutputs(const std::vector<OutputSpec>& reports) const {
    UpdateCore& u = core();
    if (UpdateStop stop = u.checkSwappable(); stop.stopped()) return stop;
    const auto all = u.outputSpecs(reports);
    if (all.stop.stopped()) return all.stop;
    // A set of its own, so what the probe gathers stays out of outputs_ and ends with this call.
    OutputSet probed(u.fs_);
    return probed.gather(all.value, u.inputs_, true, UpdateCore::kExtraBlocks);
}

std::optional<InputsOpen::Restorable> InputsOpen::restorable() const {
    UpdateCore& u = core();
    const auto& previous = u.generationRecord_->previous();
    // By the bytes, as the restore itself checks them: the dry run promises nothing it would
    // refuse.
    if (previous && u.backupsHold(*previous, Match::kBytes).value)
        return Restorable{previous->backups[0].size / kUserRecordSize, previous->dateOfGeneration(),
                          ""};
    // Reached when QUILLM.GEN names no previous generation, or the .BAK files are not confirmed to
    // hold it. The folder filled in below tells the caller which of the two sources is meant.
    const KeptGeneration* kept = u.kept_->newest();
    if (!kept) return std::nullopt;
    return Restorable{kept->users(), kept->generationRecord->dateOfGeneration(),
                      KeptGenerations::shown(kept->folder)};
}

// Decides first whether a record vouches for the .BAK files, since that settles where the run
// would move them: into a kept folder, or into UNRECORD. Callers must look at `stop` before the
// lists, which may be empty or part filled when it is set.
InputsOpen::HistoryForeseen InputsOpen::foreseeHistory(std::size_t keep) const {
    UpdateCore& u = core();
    HistoryForeseen foreseen;
    const auto& previous = u.generationRecord_->previous();
    bool recorded = false;
    if (previous) {
        auto holds = u.backupsHold(*previous);
        foreseen.stop = holds.stop;
        if (foreseen.stop.stopped()) return foreseen;
        recorded = holds.value;
    }
    if (!recorded) {
        // Each file is looked up on its own, and a missing one is no error: with USERS.BAK alone
        // present, `unrecorded` gets one name.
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
    // A recorded generation is passed along because the run would add it to QUILLM.HIS, where it
    // counts towards `keep`. `recorded` can be true only where `previous` is set, so the
    // dereference is sound.
    for (const KeptGeneration& gone : u.kept_->foreseePrune(recorded ? &*previous : nullptr, keep))
        foreseen.pruned.push_back(
            {KeptGenerations::shown(gone.folder), gone.generationRecord->dateOfGeneration()});
    return foreseen;
}

bool InputsOpen::generationRecordForeign() const {
    return core().generationRecord_->foreign();
}

std::vector<std::string> InputsOpen::keptGenerations() const {
    const KeptGenerations& kept = *core().kept_;
    std::vector<std::string> lines;
    for (const KeptGeneration& g : kept.generations()) {
        const std::string folder = KeptGenerations::shown(g.folder);
        // The user count and the date are read for a whole generation only; a damaged one is
        // listed by its folder name, since its record cannot be relied on.
        lines.push_back(g.whole ? folder + ": " + std::to_string(g.users()) +
                                      " users, the user base as it was before the run of " +
                                      g.generationRecord->dateOfGeneration()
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
    return core().board_.names();
}

std::vector<std::string> InputsOpen::pathsAsFound(const std::vector<OutputSpec>& reports) const {
    std::vector<std::string> paths;
    // A clash is said by the checks of the outputs.
    for (const BoardNames::Report& found : core().reportPaths(reports))
        paths.push_back(found.path);
    return paths;
}

std::array<std::uint64_t, 3> InputsOpen::trailingBytes() const {
    return core().trailingBytes();
}

UserBaseStreams OutputsOpen::streams() const {
    UserBaseStreams streams;
    for (std::size_t i = 0; i < kRecordFiles.size(); ++i) {
        streams.inputs[i] = core().live_[i].get();
        // The .BAK files are streams 0 to 2 of outputs_, in the order of kRecordFiles; report()
        // counts on this.
        streams.backups[i] = &core().outputs_.stream(i);
    }
    return streams;
}

OutputStream& OutputsOpen::report(std::size_t index) const {
    // Reports follow the three .BAK files: report(0) is stream 3, report(1) is stream 4.
    return core().outputs_.stream(3 + index);
}

Staged<Written> OutputsOpen::finish() && {
    return spend().finishOutputs();
}

CommitOutcome Written::commit(const std::function<void()>& holdStops) && {
    // Shares UpdateCore::commit with RestoreReady; the SwapMode is what tells the two swaps apart.
    return spend().commit(SwapMode::kNightlyRun, holdStops);
}

const std::vector<std::string>& RestoreReady::writtenSince() const {
    // The list lives in the core, so the reference outlasts this handle, even one spent by commit,
    // for as long as the UserBaseUpdate exists.
    return core().writtenSince_;
}

std::uint64_t RestoreReady::restoredUsers() const {
    return core().restoredUsers_;
}

std::uint64_t RestoreReady::replacedUsers() const {
    return core().replacedUsers_;
}

std::string RestoreReady::keptFolder() const {
    const std::string& folder = core().restoreFrom_;
    // An empty name is returned as it is, without shown(), because callers tell a restore from the
    // .BAK files by the empty string.
    return folder.empty() ? folder : KeptGenerations::shown(folder);
}

CommitOutcome RestoreReady::commit(const std::function<void()>& holdStops) && {
    return spend().commit(SwapMode::kRestore, holdStops);
}

// --- the update ---

UserBaseUpdate::UserBaseUpdate(FileSystem& fs, const ClockReading& now, StopSignals* stops)
    : core_(std::make_unique<UpdateCore>(fs, now, stops)) {}

// Defaulted here and not in the header: unique_ptr needs the complete UpdateCore to delete it, and
// the header only declares that type.
UserBaseUpdate::~UserBaseUpdate() = default;

Staged<InputsOpen> UserBaseUpdate::openInputs(Effect effect) {
    return core_->openInputs(effect);
}

Staged<RestoreReady> UserBaseUpdate::openForRestore(Effect effect, const GenerationAsked& target) {
    return core_->openForRestore(effect, target);
}

UpdateStop UserBaseUpdate::lookAtHistory(HistoryView& view) {
    return core_->lookAtHistory(view);
}

void UserBaseUpdate::setKeep(std::size_t count) {
    // foreseeHistory takes its own `keep` and does not read this one, so both must be given the
    // same number for the dry run to foretell the real one.
    core_->keep_ = count;
}

const std::vector<std::string>& UserBaseUpdate::notices() const {
    return core_->notices_;
}

const std::vector<std::string>& UserBaseUpdate::firstSteps() const {
    return core_->firstSteps_;
}

UpdateCore::UpdateCore(FileSystem& fs, const ClockReading& now, StopSignals* stops)
    : fs_(fs),
      stops_(stops),
      today_(isoDate(now.year, now.month, now.day)),
      lock_(fs),
      outputs_(fs) {}

// Builds the list from what exists at the moment of the call, so it has to be called again after
// another file is created. Does nothing when the update was made without StopSignals.
void UpdateCore::tellStops() {
    if (!stops_) return;
    std::vector<std::string> paths = outputs_.createdPaths();
    // Listed only if this run made the lock file; one that was there before is not this run's to
    // remove.
    if (lock_.madeFile()) paths.push_back(kLockFile);
    stops_->removeOnStop(paths);
}

}  // namespace quill
