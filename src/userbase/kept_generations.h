// QUILLM.HIS, the generations of the user base kept beyond the .BAK files. A nightly run never
// writes over the generation the .BAK files hold: it moves them, renamed and never copied,
// into a folder named by the date of the swap that displaced them, QUILLM.HIS\20261219 (a
// second of one date 20261219.2, up to .999), under the live names, so that a sysop can copy
// them back by hand, with their generation record beside them as QUILLM.GEN. .BAK files no
// generation record vouches for go to QUILLM.HIS\UNRECORD under their own names, replacing that
// folder's files of the same names: the latest set nobody can vouch for is kept, and no restore
// takes it.
//
// Every move is made durable, the new folder's own entry first, before the caller removes the
// generation record at the top; a move cut short is finished by running it again, since it moves
// only what is not yet in its folder.
//
// Only a real folder on the disk of the user base is ever counted, pruned, restored from or
// moved into: anything else under a folder's name (a link, a file) is left alone. Names inside
// QUILLM.HIS are found as the board's are: exactly, else the one entry equal ignoring case. A
// folder is pruned by renaming it QUILLM.HIS\PRUNING first, so that a prune cut short leaves a
// folder the next run knows to remove, never a damaged generation.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "userbase/generation_record.h"
#include "userbase/pruned_folder.h"
#include "userbase/update_stop.h"

namespace quill {

class BoardNames;

// QUILLM.HIS's own folders: .BAK files no record vouched for, and a prune under way.
inline constexpr const char* kUnrecorded = "UNRECORD";
inline constexpr const char* kPruning = "PRUNING";

// One dated folder of QUILLM.HIS.
struct KeptGeneration {
    std::string folder;  // its name in QUILLM.HIS, e.g. "20261219.2"
    std::string date;    // "2026-12-19"
    unsigned number = 1;
    std::optional<GenerationRecord> generationRecord;  // a whole generation record, if it holds one
    // Its generation record is whole, names the folder's own date, and each of its three files is
    // there with its recorded size.
    bool whole = false;
    std::uint64_t users() const {
        return generationRecord ? generationRecord->backups[0].size / 158 : 0;
    }
};

class KeptGenerations {
  public:
    // `board` gives QUILLM.HIS as found and the case of the names the run creates in it; its
    // USERS.BBS the owner, group and permission bits of the folders a move creates.
    KeptGenerations(FileSystem& fs, const BoardNames& board) : fs_(fs), board_(board) {}

    // QUILLM.HIS must be absent or a real folder on the disk of the user base: a link or a
    // mount elsewhere would turn the moves into copies that are never made, or fail part-way.
    UpdateStop check();
    // Reads what QUILLM.HIS holds.
    UpdateStop look();
    // The dated folders, oldest first, and whether UNRECORD holds anything.
    const std::vector<KeptGeneration>& generations() const { return generations_; }
    bool holdsUnrecorded() const { return unrecorded_; }
    // Entries named like a folder of QUILLM.HIS that are no real folder of the board's disk.
    const std::vector<std::string>& notFolders() const { return notFolders_; }
    // Whether a prune was cut short, leaving QUILLM.HIS\PRUNING.
    bool pruneCutShort() const { return !pruning_.empty(); }
    // The whole one filed last, and the newest of a date "YYYY-MM-DD" (its highest name).
    const KeptGeneration* newest() const;
    const KeptGeneration* newestOf(const std::string& date) const;
    const KeptGeneration* named(const std::string& folder) const;

    // Moves the .BAK files `previous` names, each that is still at its name, into a folder of
    // that generation record's date, with the generation record beside them, and makes it durable;
    // `folder` gets the folder's name. A rename that fails takes back those made and stops the run.
    UpdateStop file(const GenerationRecord& previous, std::string& folder);
    // Whether `previous` names .BAK files a cut short file() moved in part: finishing it is
    // file() again. A look-up that fails otherwise than by absence is no answer.
    Status moveUnderWay(const GenerationRecord& previous, bool& underWay);
    // Moves every .BAK file there is into UNRECORD, each replacing the file of its name there.
    UpdateStop fileUnrecorded();
    // Removes a dated folder a restore emptied: its generation record, then the folder; a line in
    // `notices` when it cannot.
    void removeEmptied(const std::string& folder, std::vector<std::string>& notices);
    // Removes the whole dated folders beyond the newest `count`, oldest first, each where it
    // can be; a line in `notices` for each that cannot be, and the rest go on. What it removed,
    // oldest first.
    std::vector<KeptGeneration> prune(std::size_t count, std::vector<std::string>& notices);
    // What prune(count) would remove once file() filed `moved` (where not null): the same
    // folders, oldest first, for a dry run to say; the one file() would make among them, named
    // as it would name it.
    std::vector<KeptGeneration> foreseePrune(const GenerationRecord* moved,
                                             std::size_t count) const;
    // How many whole dated folders look() found.
    std::size_t wholeCount() const;
    // Removes what a prune cut short left; a line in `notices` when it cannot.
    void finishPrune(std::vector<std::string>& notices);

    // The path of a folder's file: `name` is a live name ("USERS.BBS") or "QUILLM.GEN", as the
    // folder spells it where it is there, else as a file made there is named.
    std::string pathIn(const std::string& folder, const char* name) const;
    // "QUILLM.HIS\20261219", as messages name a folder on every host; control bytes of a name
    // read from the disk are shown as "?".
    static std::string shown(const std::string& folder);

  private:
    // QUILLM.HIS and `folder` in it, made where missing and each made durable in the folder
    // that holds it before anything is moved in.
    Status makeFolder(const std::string& folder);
    // Whether `folder` holds `previous` or is about to: nothing but that generation record and its
    // files (by identity or content), or nothing at all.
    Status holdsOnly(const std::string& folder, const GenerationRecord& previous, bool& holds);
    // Takes the moves `moved` of file() back, last first.
    void putBack(const std::string& folder, const std::vector<std::size_t>& moved);
    // moveUnderWay's steps: whether a .BAK file is gone or has a second name, and whether a
    // folder of the generation's date holds it alone, with some of its files already.
    Status backupsPartlyGone(bool& gone);
    Status moveBegunInto(const std::string& folder, const GenerationRecord& previous, bool& begun);
    // A dated folder that is a real one, with its record and whether its files are whole.
    UpdateStop lookAtKept(const std::string& name, const std::string& date, unsigned number);
    // keep's steps: the folder the generation goes into, its record filed there first, then
    // the .BAK files moved in and the moves made durable.
    UpdateStop chooseFolder(const GenerationRecord& previous, std::string& folder);
    UpdateStop fileRecordIn(const std::string& folder, const GenerationRecord& previous);
    UpdateStop moveBackupsInto(const std::string& folder, const GenerationRecord& previous);
    // Whether `folder` of QUILLM.HIS is a real folder on the disk of the user base; a look-up
    // that fails otherwise than by absence is said in `s`.
    bool realFolder(const std::string& folder, Status& s) const;
    // Renames `folder` to PRUNING, made durable, then empties and removes it.
    Status pruneFolder(const std::string& folder);
    // Removes the files of the PRUNING folder, then the folder.
    Status removePruning();

    FileSystem& fs_;
    const BoardNames& board_;
    std::vector<KeptGeneration> generations_;
    bool unrecorded_ = false;
    std::vector<std::string> notFolders_;
    std::string pruning_;  // PRUNING as found, when a prune was cut short
};

// "20261219" for "2026-12-19", with ".N" for the N-th of a date after the first.
std::string keptFolderName(const std::string& date, unsigned number);
// The most generations of one date QUILLM.HIS keeps: 20270105 to 20270105.999.
inline constexpr unsigned kMostOfADate = 999;
// The date and number a dated folder's name gives, or none for any other name.
std::optional<std::pair<std::string, unsigned>> datedFolder(const std::string& name);

}  // namespace quill
