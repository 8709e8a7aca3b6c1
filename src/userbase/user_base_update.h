// The one owner of the rules that keep the user base whole through a run. It keeps these
// invariants, each by the function named:
//
//  1. One run at a time: the directory's lock is taken before anything is read (begin); the
//     listing alone reads without it, and opens nothing for writing (lookAtHistory).
//     Run by root, the run becomes the board's owner before it opens any file of the board,
//     and follows no link another user planted (openBoard, becomeBoardOwner, FileSystem).
//  2. A swap a stop cut short is dealt with before anything else is opened: a nightly run's is
//     undone, a restore's finished, either only where every file is where a step of the swap
//     leaves it and none was written to since; else the run stops with 255 (begin, recovery.h).
//     A MAINT.TMP without a journal stops every mode with 255, since nobody knows which
//     generation it holds.
//  3. No output is another name of an input or of an earlier output, and no record file is a
//     symbolic link or a device; the three record files hold the same number of records. All
//     of it is checked before anything is written (openInputs, OutputSet::gather).
//  4. The generation record never describes .BAK files it does not hold: it is removed, and
//     the removal synced, before the first .BAK file is emptied (openOutputs); a failed write
//     of it removes it (GenerationRecordStore).
//  5. Only a Written update, whose every output was flushed, synced and closed without error,
//     can be swapped: a short .BAK file never takes the place of its .BBS file (finish).
//  6. A .BBS file another program changed since it was opened is not swapped away (commit).
//  7. The journal is written and synced with its directory after the six record files are
//     synced and before the first rename, naming each file as it is then; from there on the
//     stop signals wait for the end (commit).
//  8. No rename replaces a file. A swap whose rename fails is rolled back at once; the
//     generation record is written only once the renames are durable (commit,
//     swap_table.h).
//  9. A run that stops while opening its outputs removes the files it created (OutputSet).
//
// An update goes through stages that can only be reached in order, each a move-only type that
// is used up by the call that leads on:
//   UserBaseUpdate::openInputs -> InputsOpen -> openOutputs -> OutputsOpen -> finish
//   -> Written -> commit,
// or for a restore UserBaseUpdate::openForRestore -> RestoreReady -> commit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "userbase/generation_asked.h"
#include "userbase/output_spec.h"
#include "userbase/pruned_folder.h"
#include "userbase/record_files.h"
#include "userbase/update_stop.h"
#include "userbase/user_base_streams.h"

namespace quill {

// How a commit ended.
struct [[nodiscard]] CommitOutcome {
    enum class End {
        kNotStarted,   // stopped before the first rename: every .BBS file untouched
        kComplete,     // the rewritten files are in place
        kNotComplete,  // the swap failed, or its end could not be made durable
    };
    End end = End::kNotStarted;
    std::vector<std::string> problems;  // lines for the error stream, in order
    // After a completed nightly swap: the whole kept generations left in QUILLM.HIS, and the
    // folders --keep removed, oldest first, with the date of the run each generation preceded.
    std::size_t keptFolders = 0;
    std::vector<PrunedFolder> removed;
};

class FileSystem;
class OutputStream;
class StopSignals;
struct ClockReading;
struct HistoryView;
// The update's state and steps, which its stages lead on; only the update's own units see
// inside it (update_core.h).
struct UpdateCore;

// What every stage handle shares: the update it leads on, which the call that leads on takes.
class StageHandle {
  public:
    StageHandle(StageHandle&& other) noexcept : core_(std::exchange(other.core_, nullptr)) {}
    StageHandle& operator=(StageHandle&& other) noexcept {
        core_ = std::exchange(other.core_, nullptr);
        return *this;
    }
    StageHandle(const StageHandle&) = delete;
    StageHandle& operator=(const StageHandle&) = delete;

  protected:
    explicit StageHandle(UpdateCore& core) : core_(&core) {}
    UpdateCore& core() const { return *core_; }
    // The update, for the one call that leads on; the handle is spent afterwards.
    UpdateCore& spend() { return *std::exchange(core_, nullptr); }

  private:
    UpdateCore* core_;
};

class OutputsOpen;
class Written;

class InputsOpen : public StageHandle {
  public:
    const DirectoryText& displayDirectory() const;
    // Whole users in USERS.BBS.
    std::uint64_t users() const;
    // The three record inputs, to read in a dry run.
    UserBaseStreams inputStreams() const;
    // Checks that the swap can rename in the directory, opens the .BAK files and then
    // `reports` in order, checks that each is a file of its own and that the disks have room
    // for what the run may write, and only then removes QUILLM.GEN and empties them all.
    Staged<OutputsOpen> openOutputs(const std::vector<OutputSpec>& reports) &&;
    // The same checks, with nothing opened for writing, created or changed: what a dry run
    // reports.
    UpdateStop previewOutputs(const std::vector<OutputSpec>& reports) const;
    // What --restore would take, as a dry run says it: the generation QUILLM.GEN says the
    // .BAK files hold, where they still hold it by content, or the newest whole kept one.
    struct Restorable {
        std::uint64_t users = 0;
        std::string date;    // of the swap that left it
        std::string folder;  // "QUILLM.HIS\20261219", or empty for the .BAK files
    };
    std::optional<Restorable> restorable() const;
    // What a nightly run that completes would do to the history, as its dry run says it: the
    // .BAK files no record vouches for, which it moves into UNRECORD, as messages name them;
    // and the folders --keep=`keep` would remove after the swap, oldest first.
    struct HistoryForeseen {
        std::vector<std::string> unrecorded;
        std::vector<PrunedFolder> pruned;
        UpdateStop stop;  // a .BAK file that cannot be looked at: the run would stop on it
    };
    HistoryForeseen foreseeHistory(std::size_t keep) const;
    // One line for each folder of QUILLM.HIS, oldest first: empty when there is none.
    std::vector<std::string> keptGenerations() const;
    // Whether QUILLM.GEN is there but is no record this program wrote.
    bool generationRecordForeign() const;
    // Bytes after the last whole record of each .BBS file, in the order of kRecordFiles.
    std::array<std::uint64_t, 3> trailingBytes() const;
    // The record files' names as the directory spells them, and each report's path as the
    // run would open it.
    const UserBaseNames& names() const;
    std::vector<std::string> pathsAsFound(const std::vector<OutputSpec>& reports) const;

    // Made by the update alone: nothing outside it can name an UpdateCore.
    explicit InputsOpen(UpdateCore& core) : StageHandle(core) {}
};

class OutputsOpen : public StageHandle {
  public:
    // The inputs and the .BAK files, for the evaluation to read and write.
    UserBaseStreams streams() const;
    // The reports' streams, by their index in openOutputs.
    OutputStream& report(std::size_t index) const;
    // Flushes, syncs and closes every output; any failure of any of its writes stops here.
    Staged<Written> finish() &&;

    // Made by the update alone: nothing outside it can name an UpdateCore.
    explicit OutputsOpen(UpdateCore& core) : StageHandle(core) {}
};

class Written : public StageHandle {
  public:
    // Swaps the rewritten user base into place, unless a .BBS file was changed by another
    // program since it was opened. `holdStops` is called before the six record files are
    // synced and the journal written: from there on the run must reach its end.
    CommitOutcome commit(const std::function<void()>& holdStops) &&;

    // Made by the update alone: nothing outside it can name an UpdateCore.
    explicit Written(UpdateCore& core) : StageHandle(core) {}
};

class RestoreReady : public StageHandle {
  public:
    // Whole users in the generation a restore puts back, and in the one it replaces.
    std::uint64_t restoredUsers() const;
    std::uint64_t replacedUsers() const;
    // The kept folder it takes, as messages name it ("QUILLM.HIS\20261218"); empty for the
    // .BAK files.
    std::string keptFolder() const;
    // A line for each live file written to since the swap that left it, which the restore
    // moves, with those writes, into the .BAK files.
    const std::vector<std::string>& writtenSince() const;
    CommitOutcome commit(const std::function<void()>& holdStops) &&;

    // Made by the update alone: nothing outside it can name an UpdateCore.
    explicit RestoreReady(UpdateCore& core) : StageHandle(core) {}
};

class UserBaseUpdate {
  public:
    // `now` dates the swap in the generation record, and is checked against the last one. `stops`,
    // where the run can be stopped by a signal, is told which files a stop must remove.
    UserBaseUpdate(FileSystem& fs, const ClockReading& now, StopSignals* stops = nullptr);
    ~UserBaseUpdate();
    UserBaseUpdate(const UserBaseUpdate&) = delete;
    UserBaseUpdate& operator=(const UserBaseUpdate&) = delete;

    // Whether a call may change the board, or only say what the run would do (a dry run, which
    // changes nothing, an interrupted swap included).
    enum class Effect { kChanges, kPreview };

    // For a nightly run, or a dry run of one: the checks before anything is opened, the four
    // inputs, the display directory and the record counts.
    Staged<InputsOpen> openInputs(Effect effect);
    // For a restore, which puts the .BAK files back in place with the same swap: the checks
    // before anything is opened, the six record files (the .BAK files first), each a regular
    // file and none another name of one before it, a generation record that the .BAK files hold the
    // generation a completed swap left, unchanged since, and the .BAK files in step. When it
    // finished an interrupted restore instead, it stops with UpdateStop::Kind::kAlreadyDone.
    // `target` chooses the generation: the newest (the one QUILLM.GEN says the .BAK files
    // hold, else the newest whole kept one), the newest of a date, or a kept folder.
    Staged<RestoreReady> openForRestore(Effect effect, const GenerationAsked& target = {});
    // For --list: what QUILLM.HIS and the .BAK files keep, read without the lock and with
    // nothing written or settled, whatever state a run left.
    UpdateStop lookAtHistory(HistoryView& view);

    // How many kept generations a completed nightly run leaves in QUILLM.HIS, the one it
    // moved there included.
    void setKeep(std::size_t count);

    // Lines for the error stream about what the update did and the run goes on from: an
    // interrupted swap that was undone or finished.
    const std::vector<std::string>& notices() const;
    // Lines for a dry run's standard output: what the next run will do first.
    const std::vector<std::string>& firstSteps() const;

  private:
    std::unique_ptr<UpdateCore> core_;
};

}  // namespace quill
