// The three record files of the user base, read in step a block of users at a time, and their
// .BAK files, to which the runs of users who stay in a block are written with one gathered
// write per file. The records are evaluated where they were read and written from there: no
// copy of a record is made on the way through, and memory does not grow with the user base. The
// files are borrowed: whoever opened them finishes them (user_base_update.h).
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "platform/output_stream.h"
#include "platform/page_aligned.h"
#include "userbase/records.h"
#include "userbase/user_base_streams.h"

namespace quill {

enum class ReadOutcome {
    kEntry,          // a block of at least one user whose three records were read whole
    kEndOfUserBase,  // USERS.BBS holds no further whole record
    kFailed,         // a companion file is out of step, or a read failed: see problem()
};

// Users to a block: the USERS.BBS and LASTREAD.BBS parts of a block are larger than an input
// buffer, so they are read straight into place, and the block stays near 1.2 MB.
inline constexpr std::size_t kBlockUsers = 2048;

class UserBaseFiles {
  public:
    // A block holds `blockUsers`, or fewer where USERS.BBS is smaller: a small board's run
    // does not pay for room it never fills.
    explicit UserBaseFiles(UserBaseStreams streams, std::size_t blockUsers = kBlockUsers);

    // Reads the next block of users. A fragment shorter than a record at the end of a file
    // is no record. When a read fails or a companion falls short, the users before that point
    // still come as a block of their own; the next call says what went wrong.
    ReadOutcome readBlock();
    // After kEndOfUserBase: kFailed when a companion file still holds a whole record, so the
    // files would leave the run out of step; otherwise kEndOfUserBase.
    ReadOutcome checkCompanionsEnded();
    // What went wrong at the last kFailed, e.g. "Unable to read LASTREAD.BBS: fewer records
    // than USERS.BBS".
    const std::string& problem() const { return problem_; }

    // The users of the block read last, in the order of the files.
    std::size_t blockSize() const { return count_; }
    UserRecord& user(std::size_t index) { return users_[index]; }

    // Leaves a user of the block out of the .BAK files. Users are dropped in increasing order.
    void drop(std::size_t index);
    // Appends the block's users who were not dropped to the three .BAK files, before the next
    // block is read over them. A failure is kept by each stream, to be reported when the
    // stream is finished.
    void writeBlock();

  private:
    // Reads up to `wanted` whole records of file `file` into `into`; returns how many.
    std::size_t readRecords(std::size_t file, unsigned char* into, std::size_t wanted);
    void keepRun(std::size_t from, std::size_t to);
    ReadOutcome fail(std::string problem);

    UserBaseStreams streams_;
    std::size_t capacity_;
    PageAligned<UserRecord> users_;
    PageAligned<unsigned char> lastRead_, combined_;  // filled before they are read
    std::size_t count_ = 0;
    std::size_t runStart_ = 0;  // the first user of the block not yet kept or dropped
    // The runs of kept users, [first, last), and one file's part of them, for writeBlock;
    // never more than half a block and one.
    std::vector<std::pair<std::size_t, std::size_t>> runs_;
    std::vector<std::string_view> pieces_;
    // What the next readBlock returns, once a block ended short of its end.
    ReadOutcome after_ = ReadOutcome::kEntry;
    Status readFailure_;  // of the last readRecords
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
struct [[nodiscard]] DirectoryRead {
    DirectoryText text;
    Status status;
};
DirectoryRead readDisplayFileDirectory(InputFile& config);

}  // namespace quill
