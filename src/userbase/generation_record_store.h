// QUILLM.GEN on disk: read once as the run begins, then written anew beside it as QUILLM.GE$,
// synced and renamed over it, or removed, as the update's stages require. It keeps in memory the
// previous generation the .BAK files hold as far as the disk says so. A failed write removes the
// file, so that no generation record outlives what it describes.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "userbase/generation_record.h"
#include "userbase/update_stop.h"

namespace quill {

class GenerationRecordStore {
  public:
    // `path` as the directory spells QUILLM.GEN; a generation record the store creates takes the
    // owner, group and permission bits of `ownerPath` (USERS.BBS), so the BBS's users can remove
    // it.
    GenerationRecordStore(FileSystem& fs, std::string path, std::string ownerPath)
        : fs_(fs), path_(std::move(path)), ownerPath_(std::move(ownerPath)) {
        const auto slash = path_.find_last_of("/\\");
        folder_ = slash == std::string::npos ? "." : path_.substr(0, slash);
        // QUILLM.GE$ beside it, in its case.
        temporary_ = path_;
        if (!temporary_.empty()) temporary_.back() = '$';
    }

    // What the file holds: nothing when it is absent, or is no generation record this program wrote
    // whole (torn, foreign, edited). A file that cannot be looked up or read stops the run.
    UpdateStop read(std::optional<GenerationRecord>& into);

    // What a write that fails leaves: no QUILLM.GEN at all, so that no record outlives what it
    // describes; or what was there, as a journal the next run reads.
    enum class OnFailure { kRemove, kLeave };
    // Whether the write syncs the folder after its rename, or leaves that to a sync of the same
    // folder the caller makes before anything relies on the record (the moves of a kept
    // generation into its folder, which sync it once they are made).
    enum class FolderSync { kNow, kByCaller };
    Status write(const GenerationRecord& generationRecord, OnFailure onFailure = OnFailure::kRemove,
                 FolderSync sync = FolderSync::kNow);
    Status remove();

    // The generation the .BAK files hold, as the disk records it: none before read() found a
    // generation record, or after one was removed.
    const std::optional<GenerationRecord>& previous() const { return previous_; }
    // Whether read() found a file that is no generation record of this program (torn, foreign,
    // edited).
    bool foreign() const { return foreign_; }
    // Taken as found: what read() gave, or for a dry run what recovery would write.
    void assume(std::optional<GenerationRecord> previous) { previous_ = std::move(previous); }

    // Writes `record`, a previous generation's, over the journal; false, with a line in `lines`
    // (ending in `journalStays` where given), if it cannot be written: the journal then stays
    // for the next run.
    bool recordPrevious(GenerationRecord record, std::vector<std::string>& lines,
                        const char* journalStays = nullptr);
    // The generation record as it was before the swap `journal` describes, once that swap is
    // undone: a restore's puts its previous generation back; a nightly run's leaves none. False,
    // with a line in `lines`, where the record cannot be written: the journal stays. `before`,
    // where known, is the record as it was: written again whole when it names the files the undone
    // swap put back.
    bool recordAsBefore(const GenerationRecord& journal, std::vector<std::string>& lines,
                        const std::optional<GenerationRecord>& before = std::nullopt);
    // Removes the generation record before the .BAK files stop holding it.
    Status forget();

  private:
    FileSystem& fs_;
    std::string path_, ownerPath_;
    std::string temporary_;  // what a write makes before it is renamed over `path_`
    std::string folder_;     // the directory that holds it, synced with it
    std::optional<GenerationRecord> previous_;
    bool foreign_ = false;
};

// The generation record a completed swap leaves: the .BAK files hold `backups`, displaced on
// `date`.
GenerationRecord previousGeneration(std::string date, const std::array<FileIdentity, 3>& backups);
// The record the completed swap of `journal` leaves: the .BAK files hold what the live names
// held before it, dated as the journal says; the live names what the .BAK names held.
GenerationRecord recordAfter(const GenerationRecord& journal);

}  // namespace quill
