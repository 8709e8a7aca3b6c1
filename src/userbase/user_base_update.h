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
//  4. The generation record never describes .BAK files it does not hold: it is removed, and the
//  removal
//     synced, before the first .BAK file is emptied (openOutputs); a failed write of it removes
//     it (GenerationRecordStore).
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
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/output_stream.h"
#include "platform/stop_signals.h"
#include "userbase/board_lock.h"
#include "userbase/board_names.h"
#include "userbase/content_match.h"
#include "userbase/generation_asked.h"
#include "userbase/generation_record_store.h"
#include "userbase/kept_generations.h"
#include "userbase/output_set.h"
#include "userbase/record_files.h"
#include "userbase/records.h"
#include "userbase/swap_table.h"
#include "userbase/update_stop.h"
#include "userbase/user_base_files.h"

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

class UserBaseUpdate;
struct HistoryView;

// What every stage handle shares: the update it leads on, which the call that leads on takes.
class StageHandle {
  public:
    StageHandle(StageHandle&& other) noexcept : update_(std::exchange(other.update_, nullptr)) {}
    StageHandle& operator=(StageHandle&& other) noexcept {
        update_ = std::exchange(other.update_, nullptr);
        return *this;
    }
    StageHandle(const StageHandle&) = delete;
    StageHandle& operator=(const StageHandle&) = delete;

  protected:
    explicit StageHandle(UserBaseUpdate& update) : update_(&update) {}
    UserBaseUpdate& update() const { return *update_; }
    // The update, for the one call that leads on; the handle is spent afterwards.
    UserBaseUpdate& spend() { return *std::exchange(update_, nullptr); }

  private:
    UserBaseUpdate* update_;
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
    std::optional<Restorable> previousGeneration() const;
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

  private:
    friend class UserBaseUpdate;
    explicit InputsOpen(UserBaseUpdate& update) : StageHandle(update) {}
};

class OutputsOpen : public StageHandle {
  public:
    // The inputs and the .BAK files, for the evaluation to read and write.
    UserBaseStreams streams() const;
    // The reports' streams, by their index in openOutputs.
    OutputStream& report(std::size_t index) const;
    // Flushes, syncs and closes every output; any failure of any of its writes stops here.
    Staged<Written> finish() &&;

  private:
    friend class UserBaseUpdate;
    explicit OutputsOpen(UserBaseUpdate& update) : StageHandle(update) {}
};

class Written : public StageHandle {
  public:
    // Swaps the rewritten user base into place, unless a .BBS file was changed by another
    // program since it was opened. `holdStops` is called before the six record files are
    // synced and the journal written: from there on the run must reach its end.
    CommitOutcome commit(const std::function<void()>& holdStops) &&;

  private:
    friend class UserBaseUpdate;
    explicit Written(UserBaseUpdate& update) : StageHandle(update) {}
};

class RestoreReady : public StageHandle {
  public:
    // Whole users in the generation a restore puts back, and in the one it replaces.
    std::uint64_t previousUsers() const;
    std::uint64_t currentUsers() const;
    // The kept folder it takes, as messages name it ("QUILLM.HIS\20261218"); empty for the
    // .BAK files.
    std::string keptFolder() const;
    // A line for each live file written to since the swap that left it, which the restore
    // moves, with those writes, into the .BAK files.
    const std::vector<std::string>& writtenSince() const;
    CommitOutcome commit(const std::function<void()>& holdStops) &&;

  private:
    friend class UserBaseUpdate;
    explicit RestoreReady(UserBaseUpdate& update) : StageHandle(update) {}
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
    void setKeep(std::size_t count) { keep_ = count; }

    // Lines for the error stream about what the update did and the run goes on from: an
    // interrupted swap that was undone or finished.
    const std::vector<std::string>& notices() const { return notices_; }
    // Lines for a dry run's standard output: what the next run will do first.
    const std::vector<std::string>& firstSteps() const { return firstSteps_; }

  private:
    // A file changed this recently may have been written again within the same step of its
    // time.
    static constexpr std::int64_t kRecentNanoseconds = 2'000'000'000;
    // Besides the outputs, blocks on the disk of the user base for what a run may create
    // there: QUILLM.GEN and its directory entry, the generation record a kept generation takes
    // along and its entry, and the folders QUILLM.HIS, the dated one and UNRECORD.
    static constexpr std::uint64_t kExtraBlocks = 7;

    friend class InputsOpen;
    friend class OutputsOpen;
    friend class Written;
    friend class RestoreReady;

    enum class Mode { kNightlyRun, kPreview, kRestore, kRestorePreview };

    // The lock, the names, an interrupted swap, MAINT.TMP and, for a nightly run, the clock.
    UpdateStop begin(Mode mode);
    // begin's steps after the recovery: no MAINT.TMP without a journal; QUILLM.HIS checked,
    // a prune and a move cut short finished; and for a nightly run the clock against the last
    // run's date.
    UpdateStop noTemporaryLeft();
    UpdateStop settleHistory(bool preview);
    UpdateStop checkClock() const;
    // The board's names found, its owner become, and QUILLM.GEN read into `found`: what every
    // mode does first (after the lock, for those that take it).
    UpdateStop openBoard(std::optional<GenerationRecord>& found);
    // Run by root, the run becomes the owner of USERS.BBS before it opens anything of the
    // board; a board of root's own it refuses where others may write its directory.
    UpdateStop becomeBoardOwner();
    UpdateStop recoverFrom(const GenerationRecord& journal, bool preview, bool& restoreFinished);
    // The swap's names, with a kept folder's files for a restore of it.
    SwapNames swapNamesOf(const std::string& keptFolder) const;
    // A move of the .BAK files into QUILLM.HIS that a stop cut short is finished.
    UpdateStop finishMoveAside(bool preview);
    // The .BAK files moved into QUILLM.HIS, made durable, and QUILLM.GEN removed.
    UpdateStop moveAside();
    // Whether the .BAK files are the ones `previous` names: the same files, or the same bytes.
    // A .BAK file that cannot be looked at or read stops the run, naming it.
    UpdateStop backupsHold(const GenerationRecord& previous, bool& holds,
                           Match match = Match::kIdentity);
    // Which generation a restore takes: the .BAK files, or `restoreFrom_` a kept folder.
    UpdateStop chooseRestored(const GenerationAsked& target);
    // A restore's steps after the files are open: a line for each live file the BBS wrote
    // to since the swap that left it, then the generation checked by its bytes, read whole
    // (`shown` the kept folder as messages name it, empty for the .BAK files).
    UpdateStop noteWrittenSince();
    UpdateStop checkRestoredBytes(const std::string& shown);
    // The refusal of a plain --restore that found no kept generation and no record.
    UpdateStop nothingKept(const char* noRecord);
    // Whether an input may be another name of one opened before it (a restore's six files may
    // not), and whether it is a record file, which may not be a symbolic link: the swap would
    // move the link.
    enum class Names { kAny, kDistinct };
    enum class Input { kConfig, kRecordFile };
    UpdateStop openInput(const std::string& name, const std::string& path,
                         std::unique_ptr<InputFile>& into, Names names, Input input);
    // Whether the swap and the moves before it can be made, and the files they leave kept
    // open to the BBS: the directory allows renames, no record file refuses them (immutable,
    // append-only), and the runner may give new files USERS.BBS's owner or group.
    UpdateStop checkSwappable();
    // Whether a record file at `path` (`name` in messages) refuses renames; absent is none.
    UpdateStop renamable(const std::string& path, const char* name);
    // The three .BBS files, each noted with when it was opened.
    UpdateStop openLiveFiles(Names names);
    // The swap's steps, in the order commit takes them. Each says why it stops in `outcome`.
    // Each live file read to its end, for the digest the journal names it by.
    bool digestLiveFiles(CommitOutcome& outcome);
    // The journal of the swap about to begin, after every file it names is synced, naming
    // each as it is now; a restore's carries the date of the generation it brings back.
    std::optional<GenerationRecord> journalFor(SwapMode mode, const SwapNames& swapped,
                                               const std::string& restoredDate,
                                               CommitOutcome& outcome);
    // A file of the journal, synced first where `sync`: its identity with `digest`; text
    // names it in a failure.
    std::optional<FileIdentity> syncedIdentity(const std::string& path, const std::string& text,
                                               bool sync, std::uint64_t digest,
                                               CommitOutcome& outcome);
    // The date of a generation a restore put in place, where the live files are still it;
    // else empty (they take the day of the run).
    std::string dateOfLiveFiles(const std::array<FileIdentity, 3>& lives) const;
    // The date of the generation a restore brings back.
    std::string dateRestored() const;
    // What follows the renames: the window's check, then the record of a completed swap, or
    // the settling of an undone one.
    void afterRenames(const SwapOutcome& swap, SwapMode mode, const GenerationRecord& journal,
                      const SwapNames& swapped, CommitOutcome& outcome);
    // Whether every live file still holds what the run read.
    bool liveFilesUnchanged(CommitOutcome& outcome);
    // After the renames of a swap that completed: the record, the reports, the pruning.
    void settleCompleted(SwapMode mode, const GenerationRecord& journal, CommitOutcome& outcome);
    // Whether live file `i`, now at `path`, still holds what the run read: the same file, size
    // and time, and where its time cannot be trusted the same bytes. A look-up or a read that
    // fails otherwise than by absence is that failure.
    Status unchangedSinceOpened(std::size_t i, const std::string& path, bool& unchanged);
    // The .BAK files and then the reports, with the path each is opened by and the most the
    // run may write to it.
    std::vector<OutputSpec> outputSpecs(const std::vector<OutputSpec>& reports,
                                        UpdateStop& clash) const;
    std::vector<BoardNames::Report> reportPaths(const std::vector<OutputSpec>& reports) const;
    Staged<OutputsOpen> openOutputs(const std::vector<OutputSpec>& reports);
    Staged<Written> finishOutputs();
    CommitOutcome commit(SwapMode mode, const std::function<void()>& holdStops);
    // After the renames, whether a live file was written to in their window: `displaced` the
    // first pair whose file the swap took away was, and then `placed` the first pair whose file
    // it put in place was too.
    Status writtenInWindow(const GenerationRecord& journal, const SwapNames& swapped,
                           std::optional<std::size_t>& displaced,
                           std::optional<std::size_t>& placed);
    // True where the swap stands; else `outcome` says how it ended: undone (the write is in
    // the live file again), or the journal kept where nothing can be thrown away.
    bool keptWindowWrites(const GenerationRecord& journal, const SwapNames& swapped,
                          const SwapTable& table, SwapMode mode, CommitOutcome& outcome);
    // What an undone swap leaves: the record as before it, and a nightly run's rewrite gone.
    void settleUndone(const GenerationRecord& journal, SwapMode mode,
                      std::vector<std::string>& problems);
    // Bytes after the last whole record of each .BBS file as opened.
    std::array<std::uint64_t, 3> trailingBytes() const;

    // The files a stop now would have to remove, told to `stops_`.
    void tellStops();

    FileSystem& fs_;
    StopSignals* stops_;
    std::string today_;  // "YYYY-MM-DD"
    BoardLock lock_;
    BoardNames board_;
    std::optional<GenerationRecordStore> generationRecord_;  // once the names are found
    std::optional<KeptGenerations> kept_;
    std::size_t keep_ = 7;     // kept generations a completed nightly run leaves
    std::string restoreFrom_;  // the kept folder a restore takes, if not the .BAK files
    // The record as the run began (after any recovery): what it says of the live files.
    std::optional<GenerationRecord> livePlaced_;
    std::vector<std::string> writtenSince_;  // for a restore: live files written to since
    std::vector<std::string> notices_, firstSteps_;

    std::array<std::unique_ptr<InputFile>, 3> live_, backupInputs_;
    std::array<FileInfo, 3> liveOpened_{};  // the .BBS files as they were opened
    std::array<bool, 3> recent_{};          // changed within two seconds of their opening
    std::array<std::uint64_t, 3> liveDigests_{}, backupDigests_{};  // of the bytes read
    std::unique_ptr<InputFile> config_;
    std::uint64_t previousUsers_ = 0, currentUsers_ = 0;
    // Identities of the inputs, by the names messages give them, in the order opened.
    std::vector<NamedInfo> inputs_;
    OutputSet outputs_;
    DirectoryText directory_;
};

}  // namespace quill
