// The one owner of the rules that keep the user base whole through a run, and of QUILLM.GEN,
// the record of what the .BAK files hold (generation_record.h).
//
// An update goes through stages that can only be reached in order, each a type:
//   UserBaseUpdate::openInputs -> InputsOpen -> openOutputs -> OutputsOpen -> finish
//   -> Written -> commit,
// or for a restore UserBaseUpdate::openForRestore -> RestoreReady -> commit. Only a Written
// update, whose every output was flushed, synced and closed without error, can be swapped.
//
// Before anything is opened: the directory's lock; a swap that a stop interrupted is undone
// (or found complete) from its journal; a MAINT.TMP left without a journal stops the run; a
// clock that reads more than a day before the last completed swap stops a nightly run.
// Before anything is written: the inputs must be regular files and the three record files hold
// the same number of records; every output is opened without truncation and must be a file of
// its own, not an input nor an earlier output under another name. A failed open removes the
// files this run created. Only then is QUILLM.GEN removed (the .BAK files are about to stop
// holding the previous generation) and each output truncated, each rewritten record file
// given the mode and owner of the .BBS file it will replace.
// The commit holds the stop signals, syncs the six record files, writes the journal, swaps
// (backup_swap.h), and records the generation the .BAK files then hold.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/output_stream.h"
#include "userbase/backup_swap.h"
#include "userbase/generation_record.h"
#include "userbase/record_files.h"
#include "userbase/records.h"
#include "userbase/user_base_files.h"

namespace quill {

// Why a stage could not be reached.
struct UpdateStop {
    enum class Kind {
        kNone,
        kNotStarted,      // nothing of the user base changed: status 1
        kUnfinishedSwap,  // an earlier swap left files that need the sysop: status 255
    };
    Kind kind = Kind::kNone;
    std::vector<std::string> problems;  // one line each, e.g. "Unable to open USERS.BBS: ..."

    bool stopped() const { return kind != Kind::kNone; }
    static UpdateStop notStarted(std::string problem) {
        return {Kind::kNotStarted, {std::move(problem)}};
    }
};

// A stage of the update, or why it could not be reached.
template <class Stage>
class Staged {
  public:
    Staged(Stage stage) : stage_(std::move(stage)) {}
    Staged(UpdateStop stop) : stop_(std::move(stop)) {}
    explicit operator bool() const { return stage_.has_value(); }
    Stage& operator*() { return *stage_; }
    Stage* operator->() { return &*stage_; }
    const UpdateStop& stop() const { return stop_; }

  private:
    std::optional<Stage> stage_;
    UpdateStop stop_;
};

// An output besides the .BAK files, under the name messages give it.
struct OutputSpec {
    std::string name;  // "QUILLM.ASC"
    std::string path;  // as opened, e.g. "TXT\quillm.asc"
    OutputMode mode;
    std::uint64_t mostBytes = 0;  // the most the run may write to it
};

// How a commit ended.
struct CommitOutcome {
    enum class End {
        kNotBegun,     // stopped before the first rename: every .BBS file untouched
        kComplete,     // the rewritten files are in place
        kNotComplete,  // the swap failed, or its end could not be made durable
    };
    End end = End::kNotBegun;
    std::vector<std::string> problems;  // lines for the error stream, in order
};

class UserBaseUpdate;
class OutputsOpen;
class Written;

class InputsOpen {
  public:
    const DirectoryText& displayDirectory() const;
    // Whole users in USERS.BBS.
    std::uint64_t users() const;
    // The three record inputs, to read in a dry run.
    UserBaseStreams inputStreams() const;
    // Checks that the swap can rename in the directory, opens the .BAK files and then
    // `reports` in order, checks that each is a file of its own and that the disks have room
    // for what the run may write, and only then removes QUILLM.GEN and truncates them all.
    Staged<OutputsOpen> openOutputs(const std::vector<OutputSpec>& reports) &&;
    // The same checks, with nothing opened for writing, created or changed: what a dry run
    // reports.
    UpdateStop previewOutputs(const std::vector<OutputSpec>& reports) const;
    // The generation QUILLM.GEN says the .BAK files hold: its whole users and the date of the
    // swap that left it; none without such a record.
    std::optional<std::pair<std::uint64_t, std::string>> previousGeneration() const;
    // Bytes after the last whole record of each .BBS file, in the order of kRecordFiles.
    std::array<std::uint64_t, 3> trailingBytes() const;
    // The record files' names as the directory spells them, and each report's path as the
    // run would open it.
    const UserBaseNames& names() const;
    std::vector<std::string> pathsAsFound(const std::vector<OutputSpec>& reports) const;

  private:
    friend class UserBaseUpdate;
    explicit InputsOpen(UserBaseUpdate& update) : update_(&update) {}
    UserBaseUpdate* update_;
};

class OutputsOpen {
  public:
    // The inputs and the .BAK files, for the evaluation to read and write.
    UserBaseStreams streams() const;
    // The reports' streams, by their index in openOutputs.
    OutputStream& report(std::size_t index) const;
    // Flushes, syncs and closes every output; any failure of any of its writes stops here.
    Staged<Written> finish() &&;

  private:
    friend class UserBaseUpdate;
    explicit OutputsOpen(UserBaseUpdate& update) : update_(&update) {}
    UserBaseUpdate* update_;
};

class Written {
  public:
    // Swaps the rewritten user base into place, unless a .BBS file was changed by another
    // program since it was opened. `holdStops` is called before the six record files are
    // synced and the journal written: from there on the run must reach its end.
    CommitOutcome commit(const std::function<void()>& holdStops) &&;

  private:
    friend class UserBaseUpdate;
    explicit Written(UserBaseUpdate& update) : update_(&update) {}
    UserBaseUpdate* update_;
};

class RestoreReady {
  public:
    // Whole users in the generation a restore puts back, and in the one it replaces.
    std::uint64_t previousUsers() const;
    std::uint64_t currentUsers() const;
    CommitOutcome commit(const std::function<void()>& holdStops) &&;

  private:
    friend class UserBaseUpdate;
    explicit RestoreReady(UserBaseUpdate& update) : update_(&update) {}
    UserBaseUpdate* update_;
};

class UserBaseUpdate {
  public:
    // `now` dates the swap in the record, and is checked against the last one.
    UserBaseUpdate(FileSystem& fs, const ClockReading& now);
    ~UserBaseUpdate();
    UserBaseUpdate(const UserBaseUpdate&) = delete;
    UserBaseUpdate& operator=(const UserBaseUpdate&) = delete;

    // For a nightly run, or with `preview` a dry run (which changes nothing, an interrupted
    // swap included): the checks before anything is opened, the four inputs, the display
    // directory and the record counts.
    Staged<InputsOpen> openInputs(bool preview);
    // For a restore, which puts the .BAK files back in place with the same swap: the checks
    // before anything is opened, the six record files (the .BAK files first), each a regular
    // file and none another name of one before it, a record that the .BAK files hold the
    // generation a completed swap left, unchanged since, and the .BAK files in step.
    Staged<RestoreReady> openForRestore(bool preview);

    // Lines for the error stream about what the update did and the run goes on from: an
    // interrupted swap that was undone.
    const std::vector<std::string>& notices() const { return notices_; }

  private:
    friend class InputsOpen;
    friend class OutputsOpen;
    friend class Written;
    friend class RestoreReady;

    struct Output {
        std::string name, path;
        std::unique_ptr<OutputFile> file;  // none when only probed
        FileInfo info;
        bool exists = true;  // probed: a file is there
        bool created = false;
        bool replace = false;  // a .BAK file with other names, replaced rather than emptied
        std::uint64_t free = 0;
        std::uint64_t mostBytes = 0;
    };

    // The lock, the names, an interrupted swap, MAINT.TMP and, with `checkClock`, the clock.
    UpdateStop begin(bool preview, bool checkClock);
    // Each name looked up as DOS finds it; a file to be created takes the case of what it
    // belongs to. Two entries that differ only in case stop the run.
    UpdateStop resolveNames();
    // A report's path as found; `clash` says why when two entries differ only in case.
    std::string reportPath(const OutputSpec& report, UpdateStop& clash) const;
    // A name of the program's own, for a file it creates beside USERS.BBS.
    std::string createdName(const char* name) const;
    UpdateStop readRecord(std::optional<GenerationRecord>& record);
    UpdateStop recover(const GenerationRecord& journal);
    // With `distinct`, an input that is another name of one opened before is refused. A
    // record file may not be a symbolic link: the swap would move the link.
    UpdateStop openInput(const std::string& name, const std::string& path,
                         std::unique_ptr<InputFile>& into, bool distinct, bool recordFile);
    UpdateStop checkRenamable();
    // The .BAK files and then `reports`, opened or with `probe` only looked at, each checked
    // to be a file of its own, then whether each disk has room for what the run may write.
    UpdateStop gatherOutputs(const std::vector<OutputSpec>& reports, bool probe);
    // Whether each file system the outputs are on has room for what the run may write.
    UpdateStop checkFreeSpace();
    // A .BAK file another name also holds (a hard-linked snapshot) gets a file of its own.
    Status replaceLinked(Output& output);
    Staged<OutputsOpen> openOutputs(const std::vector<OutputSpec>& reports);
    Staged<Written> finishOutputs();
    // Closes every output and removes those this run created.
    UpdateStop abandon(std::string problem);
    CommitOutcome commit(SwapMode mode, const std::function<void()>& holdStops);

    // QUILLM.GEN written in place and synced, or removed; a failed write removes it, so that
    // no record outlives what it describes.
    Status writeRecord(const GenerationRecord& record);
    Status removeRecord();
    // Records that the .BAK files, `backups`, hold the generation the swap of `date`
    // displaced; a line in `lines` if the record cannot be written.
    void recordPreviousGeneration(std::string date, const std::array<FileIdentity, 3>& backups,
                                  std::vector<std::string>& lines);
    // The record as it was before the swap `journal` describes, once that swap is undone.
    void recordAsBefore(const GenerationRecord& journal, std::vector<std::string>& lines);
    // Bytes after the last whole record of each .BBS file as opened.
    std::array<std::uint64_t, 3> trailingBytes() const;

    FileSystem& fs_;
    std::string today_;  // "YYYY-MM-DD"
    UserBaseNames names_;
    std::string configPath_ = kConfiguration;
    bool lowerCaseBoard_ = false;             // USERS.BBS was found as users.bbs
    std::optional<GenerationRecord> record_;  // a previous-generation record, as found
    std::vector<std::string> notices_;

    std::array<std::unique_ptr<InputFile>, 3> live_, backupInputs_;
    std::array<FileInfo, 3> liveOpened_{};  // the .BBS files as they were opened
    std::unique_ptr<InputFile> config_;
    std::uint64_t previousUsers_ = 0, currentUsers_ = 0;
    // Identities of the inputs, by the names messages give them, in the order opened.
    std::vector<std::pair<std::string, FileInfo>> inputs_;
    std::vector<Output> outputs_;  // the .BAK files first
    std::vector<std::unique_ptr<OutputStream>> streams_;
    DirectoryText directory_;
};

}  // namespace quill
