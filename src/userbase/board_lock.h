// One run at a time in a board's directory. The directory's own lock (flock, a named mutex on
// Windows) is taken when the file system keeps locks; where it keeps none (a network share, a
// FUSE mount), an exclusive QUILLM.LCK naming this process and host stands in, removed when
// the lock is dropped. One left by a process of this host that no longer runs is taken over.
// A lock that cannot be asked for stops the run: two runs at once would race through the same
// renames.
#pragma once

#include <string>
#include <vector>

#include "platform/file_system.h"
#include "userbase/update_stop.h"

namespace quill {

class BoardLock {
  public:
    explicit BoardLock(FileSystem& fs) : fs_(fs) {}
    ~BoardLock();
    BoardLock(const BoardLock&) = delete;
    BoardLock& operator=(const BoardLock&) = delete;

    // Takes the lock; `notices` gets a line where a stale QUILLM.LCK was taken over. With
    // `preview` (a dry run, which creates nothing) the lock file is only looked at.
    UpdateStop take(bool preview, std::vector<std::string>& notices);
    // Whether this run made QUILLM.LCK, which a stop must then remove.
    bool madeFile() const { return created_; }
    // Whether take() succeeded.
    bool held() const { return held_; }

  private:
    UpdateStop acquire(bool preview, std::vector<std::string>& notices);
    // What QUILLM.LCK names, read: false where it is torn or is no lock file of ours.
    bool holder(ProcessName& named);
    UpdateStop takeFile(bool preview, std::vector<std::string>& notices);
    // A QUILLM.LCK whose process no longer runs here is removed, and said; one held is not.
    UpdateStop takeOver(bool preview, std::vector<std::string>& notices);

    FileSystem& fs_;
    bool created_ = false;
    bool held_ = false;
};

}  // namespace quill
