// The three record files of the user base, read in step one user at a time, and their .BAK
// files, to which each user who stays is appended. Memory does not grow with the user base.
// The files are borrowed: whoever opened them finishes them (user_base_update.h).
#pragma once

#include <array>
#include <string>

#include "platform/file_system.h"
#include "platform/output_stream.h"
#include "userbase/records.h"

namespace quill {

enum class ReadOutcome {
    kEntry,          // all three records of the next user were read whole
    kEndOfUserBase,  // USERS.BBS holds no further whole record
    kFailed,         // a companion file is out of step, or a read failed: see problem()
};

// In the order of kRecordFiles (record_files.h).
struct UserBaseStreams {
    std::array<InputFile*, 3> inputs{};
    std::array<OutputStream*, 3> backups{};  // none for a dry run, which writes nothing
};

class UserBaseFiles {
  public:
    explicit UserBaseFiles(UserBaseStreams streams) : streams_(streams) {}

    // Reads the next user's three records into `entry`. A fragment shorter than a record at
    // the end of a file is no record.
    ReadOutcome readEntry(UserEntry& entry);
    // After kEndOfUserBase: kFailed when a companion file still holds a whole record, so the
    // files would leave the run out of step; otherwise kEndOfUserBase.
    ReadOutcome checkCompanionsEnded();
    // What went wrong at the last kFailed, e.g. "Unable to read LASTREAD.BBS: fewer records
    // than USERS.BBS".
    const std::string& problem() const { return problem_; }

    // Appends the entry to the three .BAK files. A failure is kept by each stream, to be
    // reported when the stream is finished.
    void writeEntry(const UserEntry& entry);

  private:
    enum class Got { kWhole, kShort, kError };
    Got readRecord(InputFile& file, unsigned char* into, std::size_t size, const char* name);
    ReadOutcome fail(std::string problem);
    // Reads one record of each companion file; `expected` says whether they should be there.
    ReadOutcome readCompanions(UserEntry& entry, bool expected);

    UserBaseStreams streams_;
    std::string problem_;
};

// Compares the whole-record counts of the three record files before anything is written, so a
// companion out of step stops a run that has changed nothing. When one of them is not a
// regular file its count cannot be known and the check is left to the reading. Empty when in
// step, else e.g. "Unable to read LASTREAD.BBS: fewer records than USERS.BBS"; `extension`
// names the generation (".BAK" for the files a restore puts back).
std::string companionCountProblem(const std::array<InputFile*, 3>& files,
                                  const char* extension = ".BBS");

// The display-file directory from the CONFIG.RA stream. A file that ends before or inside the
// field gives what is there; a read error is returned in `status`.
struct DirectoryRead {
    DirectoryText text;
    Status status;
};
DirectoryRead readDisplayFileDirectory(InputFile& config);

}  // namespace quill
