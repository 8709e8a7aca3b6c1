// The state of one update and the steps its stages take: UserBaseUpdate's inside, seen only
// by its own units (user_base_*.cpp, history_view.cpp). The invariants it keeps are listed at
// the head of user_base_update.h.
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
#include "userbase/user_base_update.h"

namespace quill {

struct UpdateCore {
    UpdateCore(FileSystem& fs, const ClockReading& now, StopSignals* stops);

    // What UserBaseUpdate's calls of the same names do.
    Staged<InputsOpen> openInputs(UserBaseUpdate::Effect effect);
    Staged<RestoreReady> openForRestore(UserBaseUpdate::Effect effect,
                                        const GenerationAsked& target);
    UpdateStop lookAtHistory(HistoryView& view);

    // A file changed this recently may have been written again within the same step of its
    // time.
    static constexpr std::int64_t kRecentNanoseconds = 2'000'000'000;
    // Besides the outputs, blocks on the disk of the user base for what a run may create
    // there: QUILLM.GEN and its directory entry, the generation record a kept generation takes
    // along and its entry, and the folders QUILLM.HIS, the dated one and UNRECORD.
    static constexpr std::uint64_t kExtraBlocks = 7;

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
    Checked<std::optional<GenerationRecord>> openBoard();
    // Run by root, the run becomes the owner of USERS.BBS before it opens anything of the
    // board; a board of root's own it refuses where others may write its directory.
    UpdateStop becomeBoardOwner();
    // A swap a stop cut short, dealt with: true where that finished a restore.
    Checked<bool> recoverFrom(const GenerationRecord& journal, bool preview);
    // The swap's names, with a kept folder's files for a restore of it.
    SwapNames swapNamesOf(const std::string& keptFolder) const;
    // A move of the .BAK files into QUILLM.HIS that a stop cut short is finished.
    UpdateStop finishMoveAside(bool preview);
    // The .BAK files moved into QUILLM.HIS, made durable, and QUILLM.GEN removed.
    UpdateStop moveAside();
    // Whether the .BAK files are the ones `previous` names: the same files, or the same bytes.
    // A .BAK file that cannot be looked at or read stops the run, naming it.
    Checked<bool> backupsHold(const GenerationRecord& previous, Match match = Match::kIdentity);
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
    Checked<std::vector<OutputSpec>> outputSpecs(const std::vector<OutputSpec>& reports) const;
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

    // Where the update stands, for checkInvariants: each stage it hands out, and the end of
    // a swap.
    enum class Stage { kInputsOpen, kOutputsOpen, kWritten, kRestoreReady, kCommitted };
    // In developers' builds, stops the program where the update's state breaks a rule of
    // user_base_update.h for `stage`; a user's build does nothing. It looks at the state
    // alone, never at the disk, so a developers' build makes the same calls as a user's.
    void checkInvariants(Stage stage, const CommitOutcome* outcome = nullptr) const;
    Mode mode_ = Mode::kNightlyRun;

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
    std::uint64_t restoredUsers_ = 0, replacedUsers_ = 0;
    // Identities of the inputs, by the names messages give them, in the order opened.
    std::vector<NamedInfo> inputs_;
    OutputSet outputs_;
    DirectoryText directory_;
};

}  // namespace quill
