// A file system that passes every call to another one and can make chosen calls fail: fault
// injection without a mocking framework. The calls counted are those that change or secure
// data: write, flush, sync, close, truncate, chmod, chown and ACL of output files, the creation
// of new files and of directories, removals, renames and the syncs of files and directories. Reads
// are not counted; failRead makes every read of one input fail.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/forwarding_file_system.h"

namespace quill {

class FaultyFileSystem final : public ForwardingFileSystem {
  public:
    explicit FaultyFileSystem(FileSystem& base) : ForwardingFileSystem(base) {}

    // The call with this index (0 is the first counted call) fails with `error`, changing
    // nothing. Several calls can be made to fail.
    void failCall(long index, int error) {
        failing_.insert(index);
        error_ = error;
    }
    // Every counted call from this index on fails, as when the machine stops or the disk
    // goes away: then nothing can be undone either.
    void failFrom(long index, int error) {
        failFrom_ = index;
        error_ = error;
    }
    void failRead(const std::string& path, int error) { readFailures_[path] = error; }
    // The look with this index fails with `error`: the looks, counted apart from the calls
    // above, are the look-ups (lstat), the listings of a directory and the opens for reading,
    // which change nothing but must never be taken for an absence when they fail.
    void failLook(long index, int error) {
        failingLook_ = index;
        lookError_ = error;
    }
    long lookCount() const { return static_cast<long>(looks_.size()); }
    // One line per look, e.g. "lookup USERS.BAK", "list QUILLM.HIS", "open QUILLM.GEN".
    const std::vector<std::string>& looks() const { return looks_; }
    // `action` runs as the counted call with this index begins, before the call itself: for
    // another program's write at a chosen moment of a run.
    void beforeCall(long index, std::function<void()> action) {
        actions_[index] = std::move(action);
    }
    long callCount() const { return static_cast<long>(calls_.size()); }
    // One line per counted call, e.g. "write USERS.BAK" or "rename USERS.BBS MAINT.TMP".
    const std::vector<std::string>& calls() const { return calls_; }

    Opened<InputFile> openForReading(const std::string& path, FinalLink link) override;
    Status lookUp(const std::string& path, FileInfo& info) override;
    Status listDirectory(const std::string& path, std::vector<std::string>& names) override;
    Opened<OutputFile> openForWriting(const std::string& path, OutputMode mode) override;
    Opened<OutputFile> createFile(const std::string& path, OutputMode mode) override;
    Status createDirectory(const std::string& path) override;
    Status removeDirectory(const std::string& path) override;
    Status shareDirectory(const std::string& path, const FileInfo& like,
                          std::uint32_t mode) override;
    Status deleteFile(const std::string& path) override;
    Status renameNoReplace(const std::string& from, const std::string& to) override;
    Status renameReplacing(const std::string& from, const std::string& to) override;
    Status syncFile(const std::string& path) override;
    Status syncDirectory(const std::string& directory) override;

    // Counts a call; true when this one is to fail.
    bool nextCallFails(std::string what) {
        calls_.push_back(std::move(what));
        const long index = static_cast<long>(calls_.size()) - 1;
        if (auto action = actions_.find(index); action != actions_.end()) action->second();
        return failing_.count(index) > 0 || (failFrom_ >= 0 && index >= failFrom_);
    }
    int error() const { return error_; }

  private:
    // Counts a look; true when this one is to fail.
    bool nextLookFails(std::string what) {
        looks_.push_back(std::move(what));
        return static_cast<long>(looks_.size()) - 1 == failingLook_;
    }

    std::set<long> failing_;
    long failingLook_ = -1;
    int lookError_ = 0;
    std::vector<std::string> looks_;
    long failFrom_ = -1;
    std::map<std::string, int> readFailures_;
    std::map<long, std::function<void()>> actions_;
    int error_ = 0;
    std::vector<std::string> calls_;
};

}  // namespace quill
