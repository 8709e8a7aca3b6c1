// An in-memory file system for tests. It behaves like the POSIX one: "\" and "/" both separate
// directories, a file can only be created in a directory that exists, and a rename never
// replaces. Files are shared nodes. As on Windows, a file that is open cannot be renamed.
//
// It also knows what a power cut loses: the data written to a file since that file was last
// synced, and the entries created, renamed or removed in a directory since that directory was
// last synced. Files set up by a test are durable from the start.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace quill {

class MemoryFileSystem final : public FileSystem {
  public:
    // A file's contents and what its open handles need to know of it.
    struct Node {
        std::string data;
        std::string durable;        // what survives a power cut
        std::int64_t modified = 0;  // a tick of the file system's own clock
        int openCount = 0;
        std::uint32_t mode = 0644, owner = 0, group = 0;
        std::string acl;  // the access ACL, as the system would store it
    };

    MemoryFileSystem();

    void addFile(const std::string& path, std::string contents);
    void addDirectory(const std::string& path);
    // A second name of the file `existing`, as a hard link gives.
    void addLink(const std::string& path, const std::string& existing);
    // A symbolic link to `target`: opens follow it, lookUp sees the link itself.
    void addSymbolicLink(const std::string& path, const std::string& target);
    void removeFile(const std::string& path);
    // Every later open of `path` fails with `error`.
    void failOpen(const std::string& path, int error);
    // Another process is taken to hold the directory's lock.
    void holdDirectoryLockElsewhere() { lockHeldElsewhere_ = true; }
    // The running user may not create or rename files in the directory.
    void refuseRenames(int error) { renameError_ = error; }
    // What every file's freeSpace() reports.
    void setFreeSpace(std::uint64_t bytes) { freeSpace_ = bytes; }
    void setAccessControl(const std::string& path, std::string acl);
    void setOwnerAndMode(const std::string& path, std::uint32_t mode, std::uint32_t owner,
                         std::uint32_t group);
    // The file's permission bits, owner and group; zeros when there is no such file.
    FileInfo infoOf(const std::string& path) const;

    // The machine loses its power: only what was made durable is left. Nothing may be open.
    void powerCut();

    bool exists(const std::string& path) const;
    std::optional<std::string> contents(const std::string& path) const;
    std::vector<std::string> fileNames() const;  // sorted
    std::vector<std::pair<std::string, std::string>> renames() const { return renames_; }

    DirectoryLock lockDirectory() override {
        return lockHeldElsewhere_ ? DirectoryLock::kHeldElsewhere : DirectoryLock::kTaken;
    }
    Opened<InputFile> openForReading(const std::string& path) override;
    Opened<OutputFile> openForWriting(const std::string& path, OutputMode mode) override;
    Status probeOutput(const std::string& path, OutputProbe& probe) override;
    Status deleteFile(const std::string& path) override;
    Status renameNoReplace(const std::string& from, const std::string& to) override;
    FoundName findName(const std::string& path) override;
    Status lookUp(const std::string& path, FileInfo& info) override;
    Status syncFile(const std::string& path) override;
    Status syncDirectory(const std::string& directory) override;
    Status checkRenamable() override;

  private:
    // The file a path names, links followed; end() when none.
    std::map<std::string, std::shared_ptr<Node>>::iterator resolve(const std::string& path);

    std::map<std::string, std::shared_ptr<Node>> files_;
    std::map<std::string, std::shared_ptr<Node>> durableFiles_;  // as of each directory's sync
    std::set<std::string> directories_;
    std::map<std::string, int> openFailures_;
    std::map<std::string, std::string> symbolicLinks_;  // name -> target
    std::vector<std::pair<std::string, std::string>> renames_;
    bool lockHeldElsewhere_ = false;
    int renameError_ = 0;
    std::uint64_t freeSpace_ = std::uint64_t(1) << 40;

    friend class MemoryInputFile;
    friend class MemoryOutputFile;
};

}  // namespace quill
