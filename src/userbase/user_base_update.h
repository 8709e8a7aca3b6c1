// The one owner of the rules that keep the user base whole through a run.
//
// prepare: nothing is written until every check has passed and every file is open.
//   - A MAINT.TMP left by an interrupted swap stops the run before anything is opened.
//   - USERS.BBS, LASTREAD.BBS, COMBINED.BBS and CONFIG.RA must be regular files, and the three
//     record files must hold the same number of records.
//   - The outputs (the three .BAK files, which receive the rewritten user base, then the
//     reports' files) are opened without truncation; each must be a file of its own, not an
//     input nor an earlier output under another name. A failed open removes the files this run
//     created, so a stop here changes nothing. Only then is each truncated, and each rewritten
//     record file given the mode and owner of the .BBS file it will replace.
//   A stop at any point of prepare leaves every .BBS file untouched; after the truncation the
//   .BAK files hold part of the rewritten user base, never the live one.
// commit: the inputs are closed, then the swap (see backup_swap.h) puts the rewritten files in
//   place. A stop between two of its renames leaves MAINT.TMP or companions out of step, and
//   both stop the next prepare, so the two generations stay whole for the sysop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "userbase/backup_swap.h"
#include "userbase/records.h"
#include "userbase/user_base_files.h"

namespace quill {

// Why prepare stopped. Empty `problem` means it did not.
struct UpdateStop {
    enum class Kind { kNone, kUnfinishedSwap, kNotStarted };
    // kNotStarted covers another run holding the directory: nothing was opened.
    Kind kind = Kind::kNone;
    std::string problem;  // one line, e.g. "Unable to open USERS.BBS: not a regular file"
    bool stopped() const { return kind != Kind::kNone; }
};

// An output besides the .BAK files, under the name messages give it.
struct OutputSpec {
    std::string name;  // "QUILLM.ASC"
    std::string path;  // as opened, e.g. "TXT\quillm.asc"
    OutputMode mode;
};

class UserBaseUpdate {
  public:
    explicit UserBaseUpdate(FileSystem& fs) : fs_(fs) {}
    UserBaseUpdate(const UserBaseUpdate&) = delete;
    UserBaseUpdate& operator=(const UserBaseUpdate&) = delete;

    // The directory's lock, the MAINT.TMP check, the four inputs, the display directory and
    // the record counts.
    UpdateStop openInputs();
    const DirectoryText& displayDirectory() const { return directory_; }

    // For a restore, which puts the .BAK files back in place with the same swap: the lock,
    // the MAINT.TMP check, the six record files (the .BAK files first), each a regular file
    // and none another name of one before it, and the .BAK files in step.
    UpdateStop openForRestore();
    // Whole users in the generation a restore puts back, and in the one it replaces.
    std::uint64_t previousUsers() const { return previousUsers_; }
    std::uint64_t currentUsers() const { return currentUsers_; }

    // Opens the .BAK files and then `reports` in order, checks that each is a file of its
    // own, and only then truncates them all.
    UpdateStop openOutputs(const std::vector<OutputSpec>& reports);

    // Hands on the record files (inputs and .BAK files) and the reports' files, by index.
    UserBaseStreams takeRecordStreams();
    // The three record inputs alone, for a dry run, which opens no output.
    UserBaseStreams takeInputStreams();
    std::unique_ptr<OutputFile> takeReport(std::size_t index);

    // Puts the rewritten user base in place. `holdStops` is called just before the first
    // rename: from there on the swap must run to its end. The inputs must be closed by then
    // (the streams taken are destroyed), as Windows cannot rename an open file.
    SwapOutcome commit(const std::function<void()>& holdStops);

  private:
    struct Output {
        std::string name, path;
        std::unique_ptr<OutputFile> file;
        FileInfo info;
        bool created = false;
    };
    UpdateStop checkDirectory();
    // With `distinct`, an input that is another name of one opened before is refused.
    UpdateStop openInput(const char* name, std::unique_ptr<InputFile>& into, bool distinct);
    // Closes every output and removes those this run created.
    UpdateStop abandon(std::string problem);

    FileSystem& fs_;
    std::unique_ptr<InputFile> users_, lastRead_, combined_, config_;
    std::vector<std::unique_ptr<InputFile>> restoreInputs_;
    std::uint64_t previousUsers_ = 0, currentUsers_ = 0;
    // Identities of the inputs, in the order USERS.BBS, LASTREAD.BBS, COMBINED.BBS, CONFIG.RA.
    std::vector<std::pair<std::string, FileInfo>> inputs_;
    std::vector<Output> outputs_;  // the .BAK files first
    DirectoryText directory_;
};

}  // namespace quill
