// A file system that passes every call to another one and can make one chosen call fail:
// fault injection without a mocking framework. The calls counted are those that change or
// secure data: write, flush, sync and close of output files, renames and directory syncs.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace quill {

class FaultyFileSystem final : public FileSystem {
  public:
    explicit FaultyFileSystem(FileSystem& base) : base_(base) {}

    // The call with this index (0 is the first counted call) fails with `error`, changing
    // nothing. Several calls can be made to fail.
    void failCall(long index, int error) {
        failing_.insert(index);
        error_ = error;
    }
    long callCount() const { return static_cast<long>(calls_.size()); }
    // One line per counted call, e.g. "write USERS.BAK" or "rename USERS.BBS MAINT.TMP".
    const std::vector<std::string>& calls() const { return calls_; }

    Opened<InputFile> openForReading(const std::string& path) override {
        return base_.openForReading(path);
    }
    Opened<OutputFile> openForWriting(const std::string& path, OutputMode mode) override;
    Status renameNoReplace(const std::string& from, const std::string& to) override;
    bool hasEntry(const std::string& path) override { return base_.hasEntry(path); }
    Status syncDirectory(const std::string& directory) override;

    // Counts a call; true when this one is to fail.
    bool nextCallFails(std::string what) {
        calls_.push_back(std::move(what));
        return failing_.count(static_cast<long>(calls_.size()) - 1) > 0;
    }
    int error() const { return error_; }

  private:
    FileSystem& base_;
    std::set<long> failing_;
    int error_ = 0;
    std::vector<std::string> calls_;
};

}  // namespace quill
