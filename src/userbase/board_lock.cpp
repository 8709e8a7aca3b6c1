/*
 * Stops a run from starting while another holds the directory. take asks the file system for a
 * directory lock first and turns to a lock file only where such locks are unsupported. takeFile
 * then creates that file with this process's number and host, after takeOver has removed one whose
 * process no longer runs. A preview looks at the file but neither creates nor deletes it. created_
 * passes the duty of deleting it to the destructor.
 */
#include "userbase/board_lock.h"

#include <cstdlib>

#include "userbase/record_files.h"

namespace quill {
namespace {

const char* const kHeld = "Unable to start: another run of quillmeter is using this directory";

UpdateStop lockFailed(const Status& s) {
    return UpdateStop::notStarted("Unable to lock the board's directory: " + s.text());
}

}  // namespace

BoardLock::~BoardLock() {
    if (created_) (void)fs_.deleteFile(kLockFile);
}

UpdateStop BoardLock::take(bool preview, std::vector<std::string>& notices) {
    UpdateStop stop = acquire(preview, notices);
    // Also true after a preview that found the way free, though it made no lock file.
    held_ = !stop.stopped();
    return stop;
}

UpdateStop BoardLock::acquire(bool preview, std::vector<std::string>& notices) {
    const LockOutcome outcome = fs_.lockDirectory();
    switch (outcome.lock) {
        case DirectoryLock::kTaken:
            return {};
        case DirectoryLock::kHeldElsewhere:
            return UpdateStop::notStarted(kHeld);
        case DirectoryLock::kFailed:
            return lockFailed(outcome.failure);
        case DirectoryLock::kUnsupported:
            break;
    }
    return takeFile(preview, notices);
}

bool BoardLock::holder(ProcessName& named) {
    auto opened = fs_.openForReading(kLockFile, FinalLink::kRefuse);
    FileInfo info;
    if (!opened.file || !opened.file->describe(info).ok() || !info.regular) return false;
    std::string text(256, '\0');
    const ReadResult r = opened.file->read(text.data(), text.size());
    // A full buffer may mean that more text follows, so 256 bytes or more count as unreadable.
    if (!r.status.ok() || r.count == 0 || r.count == text.size()) return false;
    text.resize(r.count);
    // "PID HOST\n", as written below.
    const auto blank = text.find(' ');
    if (blank == std::string::npos || text.back() != '\n' || blank == 0) return false;
    for (std::size_t i = 0; i < blank; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    named.pid = std::strtoull(text.substr(0, blank).c_str(), nullptr, 10);
    // The 2 stands for the blank and the newline: "812 BOX" and its newline are 8 characters with
    // the blank at 3, leaving 8 - 3 - 2 = 3 for "BOX".
    named.host = text.substr(blank + 1, text.size() - blank - 2);
    return true;
}

UpdateStop BoardLock::takeFile(bool preview, std::vector<std::string>& notices) {
    // If another run creates the file between the look and the create, the second round examines
    // that file; losing twice counts as held.
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool there = false;
        if (Status s = fs_.lookFor(kLockFile, there); !s.ok()) return lockFailed(s);
        if (there) {
            if (UpdateStop stop = takeOver(preview, notices); stop.stopped()) return stop;
        }
        if (preview) return {};
        auto created = fs_.createFile(kLockFile, OutputMode::kBinary);
        if (!created.file) {
            if (created.status.kind() == Status::Kind::kExists) continue;  // another run's, now
            return lockFailed(created.status);
        }
        // Set before the write, so the destructor deletes the file even when writing it fails.
        created_ = true;
        const ProcessName me = fs_.thisProcess();
        Status s = created.file->write(std::to_string(me.pid) + " " + me.host + "\n");
        if (s.ok()) s = created.file->sync();
        // Closed whatever came before, and the first failure is the one reported.
        Status closed = created.file->close();
        if (s.ok()) s = closed;
        if (!s.ok()) return lockFailed(s);
        return {};
    }
    return UpdateStop::notStarted(kHeld);
}

UpdateStop BoardLock::takeOver(bool preview, std::vector<std::string>& notices) {
    ProcessName named;
    // One that cannot be read whole may be another run's, just made: it is held.
    if (!holder(named) || fs_.running(named)) return UpdateStop::notStarted(kHeld);
    if (preview) return {};  // the run would take it over
    if (Status s = fs_.deleteFile(kLockFile); !s.ok()) return lockFailed(s);
    notices.push_back(std::string(kLockFile) + " was left by a run (process " +
                      std::to_string(named.pid) + ") that no longer runs; its lock was taken over");
    return {};
}

}  // namespace quill
