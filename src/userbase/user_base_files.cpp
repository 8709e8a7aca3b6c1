/*
 * Reads the three record files in step, a block of users at a time, and writes the users not
 * dropped to the three backup streams. Record i in each buffer belongs to the same user, so one
 * list of kept runs serves all three files. A caller reads a block, drops indexes in ascending
 * order, then writes the block before reading the next, since only the write clears the runs. The
 * end or a failure is remembered between reads, and is reported once the users read before it have
 * been handed over.
 */
#include "userbase/user_base_files.h"

#include <algorithm>
#include <type_traits>

#include "userbase/record_files.h"

namespace quill {
namespace {

// A block of users is read as the file holds them, straight into the records.
static_assert(sizeof(UserRecord) == kUserRecordSize && alignof(UserRecord) == 1 &&
              std::is_trivially_copyable_v<UserRecord>);

std::string readProblem(std::size_t file, const Status& failure) {
    return std::string("Unable to read ") + kRecordFiles[file].live + ": " + failure.text();
}

std::string_view bytesOf(const void* from, std::size_t size) {
    return {static_cast<const char*>(from), size};
}

std::size_t blockFor(InputFile& users, std::size_t most) {
    FileInfo info;
    // A size that cannot be learned costs only memory: the block stays at its full size. An empty
    // regular file gets room for one user, so its first read comes back short.
    if (!users.describe(info).ok() || !info.regular) return most;
    // One more than the file holds, so the first read also finds its end.
    return static_cast<std::size_t>(std::min<std::uint64_t>(most, info.size / kUserRecordSize + 1));
}

}  // namespace

// The buffers are sized from capacity_, so it must be declared before them in the class.
UserBaseFiles::UserBaseFiles(UserBaseStreams streams, std::size_t blockUsers)
    : streams_(streams),
      capacity_(blockFor(*streams.inputs[0], blockUsers)),
      users_(pageAligned<UserRecord>(capacity_)),
      lastRead_(pageAligned<unsigned char>(capacity_ * kLastReadRecordSize)),
      combined_(pageAligned<unsigned char>(capacity_ * kCombinedRecordSize)) {
    // Runs are most numerous when every other user is dropped: 5 users with 1 and 3 dropped leave
    // 3 runs, which is 5 / 2 + 1.
    runs_.reserve(capacity_ / 2 + 1);
    pieces_.reserve(capacity_ / 2 + 1);
}

std::size_t UserBaseFiles::readRecords(std::size_t file, unsigned char* into, std::size_t wanted) {
    const std::size_t size = kRecordFiles[file].recordSize;
    ReadResult r = streams_.inputs[file]->read(into, wanted * size);
    readFailure_ = std::move(r.status);
    // The division discards a partial record at the end of the file. The status stays in
    // readFailure_ only until the next call.
    return r.count / size;
}

ReadOutcome UserBaseFiles::fail(std::string problem) {
    problem_ = std::move(problem);
    return ReadOutcome::kFailed;
}

ReadOutcome UserBaseFiles::readBlock() {
    count_ = runStart_ = 0;
    // Once reading has ended or failed, no stream is read again and the block is empty.
    if (after_ != ReadOutcome::kEntry) return after_;

    const std::size_t users =
        readRecords(0, reinterpret_cast<unsigned char*>(users_.get()), capacity_);
    // Taken out now, because the companion reads below overwrite readFailure_.
    const Status usersFailure = std::move(readFailure_);
    // Each companion is asked for as many records as the files before it gave, so the first
    // user who lacks one is where the block ends, and what is said is about that user.
    std::size_t whole = users;
    unsigned char* const companions[] = {nullptr, lastRead_.get(), combined_.get()};
    for (std::size_t file = 1; file < 3; ++file) {
        const std::size_t got = readRecords(file, companions[file], whole);
        if (got == whole) continue;
        whole = got;
        // A later, even shorter companion replaces this problem, since its missing record belongs
        // to an earlier user.
        after_ = fail(readFailure_.ok() ? std::string("Unable to read ") + kRecordFiles[file].live +
                                              ": fewer records than USERS.BBS"
                                        : readProblem(file, readFailure_));
    }
    // A companion's shortfall comes before the point where USERS.BBS stopped, so it takes
    // precedence.
    if (after_ == ReadOutcome::kEntry) {
        if (!usersFailure.ok()) {
            after_ = fail(readProblem(0, usersFailure));
        } else if (users < capacity_) {
            after_ = ReadOutcome::kEndOfUserBase;
        }
    }
    count_ = whole;
    // If 100 users were read but a companion gave 40, this returns kEntry with 40 users, and the
    // next call returns the failure.
    return count_ > 0 ? ReadOutcome::kEntry : after_;
}

ReadOutcome UserBaseFiles::checkCompanionsEnded() {
    unsigned char spare[kLastReadRecordSize];
    for (std::size_t file = 1; file < 3; ++file) {
        const std::size_t size = kRecordFiles[file].recordSize;
        ReadResult r = streams_.inputs[file]->read(spare, size);
        if (!r.status.ok()) return fail(readProblem(file, r.status));
        // Only a whole extra record counts as a surplus; a shorter tail passes.
        if (r.count == size) {
            return fail(std::string("Unable to read ") + kRecordFiles[file].live +
                        ": more records than USERS.BBS");
        }
    }
    return ReadOutcome::kEndOfUserBase;
}

void UserBaseFiles::keepRun(std::size_t from, std::size_t to) {
    // Dropping neighbours, or the first user, yields an empty run, which is skipped here.
    if (from < to) runs_.emplace_back(from, to);
}

void UserBaseFiles::drop(std::size_t index) {
    keepRun(runStart_, index);
    runStart_ = index + 1;
}

void UserBaseFiles::writeBlock() {
    keepRun(runStart_, count_);
    runStart_ = count_;
    const unsigned char* const starts[] = {reinterpret_cast<const unsigned char*>(users_.get()),
                                           lastRead_.get(), combined_.get()};
    for (std::size_t file = 0; file < 3; ++file) {
        const std::size_t size = kRecordFiles[file].recordSize;
        pieces_.clear();
        for (const auto& [from, to] : runs_) {
            pieces_.push_back(bytesOf(starts[file] + from * size, (to - from) * size));
        }
        // The pieces point into the block's buffers, not at copies.
        if (!pieces_.empty()) streams_.backups[file]->writeGathered(pieces_);
    }
    runs_.clear();
}

std::string companionCountProblem(const std::array<InputFile*, 3>& files, const char* extension) {
    std::uint64_t counts[3] = {};
    for (std::size_t i = 0; i < 3; ++i) {
        FileInfo info;
        // An empty result means that the counts agree or that they could not be compared.
        if (!files[i]->describe(info).ok() || !info.regular) return "";
        counts[i] = info.size / kRecordFiles[i].recordSize;
    }
    const char* names[] = {"LASTREAD", "COMBINED"};
    for (int i = 1; i < 3; ++i) {
        if (counts[i] != counts[0]) {
            return std::string("Unable to read ") + names[i - 1] + extension +
                   (counts[i] < counts[0] ? ": fewer" : ": more") + " records than USERS" +
                   extension;
        }
    }
    return "";
}

DirectoryRead readDisplayFileDirectory(InputFile& config) {
    // Zeroed first, so a short read leaves zeros after the bytes it got.
    std::array<unsigned char, kDisplayDirectoryWidth> field{};
    DirectoryRead result;
    result.status = config.seek(kDisplayDirectoryOffset);
    if (!result.status.ok()) return result;
    ReadResult r = config.read(field.data(), field.size());
    result.status = std::move(r.status);
    result.text = textOf<kDisplayDirectoryMax>(field.data());
    return result;
}

}  // namespace quill
