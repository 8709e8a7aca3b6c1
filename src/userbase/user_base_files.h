// The three record files of the user base, read in step one user at a time, and their .BAK
// files, to which each user who stays is appended. Memory does not grow with the user base.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/output_stream.h"
#include "userbase/records.h"

namespace quill {

enum class ReadOutcome {
    kEntry,          // all three records of the next user were read whole
    kEndOfUserBase,  // USERS.BBS holds no further whole record
    kFailed,         // a companion file is out of step, or a read failed: see problem()
};

struct UserBaseStreams {
    std::unique_ptr<InputFile> users, lastRead, combined;
    std::unique_ptr<OutputFile> usersBackup, lastReadBackup, combinedBackup;
};

class UserBaseFiles {
  public:
    explicit UserBaseFiles(UserBaseStreams streams);

    // Reads the next user's three records into `entry`. A fragment shorter than a record at
    // the end of a file is no record.
    ReadOutcome readEntry(UserEntry& entry);
    // After kEndOfUserBase: kFailed when a companion file still holds a whole record, so the
    // files would leave the run out of step; otherwise kEndOfUserBase.
    ReadOutcome checkCompanionsEnded();
    // What went wrong at the last kFailed, e.g. "Unable to read LASTREAD.BBS: fewer records
    // than USERS.BBS".
    const std::string& problem() const { return problem_; }

    // Appends the entry to the three .BAK files. Failures are kept and reported by finish().
    void writeEntry(const UserEntry& entry);

    // Flushes, fsyncs and closes the .BAK files; each one that failed at any point is added to
    // `failures`.
    void finish(std::vector<StreamFailure>& failures);

  private:
    enum class Got { kWhole, kShort, kError };
    Got readRecord(InputFile& file, unsigned char* into, std::size_t size, const char* name);
    ReadOutcome fail(std::string problem);
    // Reads one record of each companion file; `expected` says whether they should be there.
    ReadOutcome readCompanions(UserEntry& entry, bool expected);

    UserBaseStreams in_;
    OutputStream usersBackup_, lastReadBackup_, combinedBackup_;
    std::string problem_;
};

// Compares the whole-record counts of the three record files before anything is written, so a
// companion out of step stops a run that has changed nothing. When one of them is not a
// regular file its count cannot be known and the check is left to the reading. Empty when in
// step, else e.g. "Unable to read LASTREAD.BBS: fewer records than USERS.BBS"; `extension`
// names the generation (".BAK" for the files a restore puts back).
std::string companionCountProblem(InputFile& users, InputFile& lastRead, InputFile& combined,
                                  const char* extension = ".BBS");

// The display-file directory from the CONFIG.RA stream. A file that ends before or inside the
// field gives what is there; a read error is returned in `status`.
struct DirectoryRead {
    DirectoryText text;
    Status status;
};
DirectoryRead readDisplayFileDirectory(InputFile& config);

}  // namespace quill
