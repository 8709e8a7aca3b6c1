// A file system that passes every call to another one: the base of a wrapper that changes a
// few calls (a failing double, a recorder) and must not have to spell out all the others.
#pragma once

#include <string>
#include <vector>

#include "platform/file_system.h"

namespace quill {

// Hands each file system call unchanged to the file system given at construction and returns its
// answer as it is, errors included. A derived class overrides the calls it wants to change and
// reaches the wrapped object through base(). No state is kept beyond that reference, so wrappers
// can be stacked, each one the base of the next.
class ForwardingFileSystem : public FileSystem {
  public:
    // Only a reference is kept: the wrapped file system must outlive this object.
    explicit ForwardingFileSystem(FileSystem& base) : base_(base) {}

    LockOutcome lockDirectory() override { return base_.lockDirectory(); }
    ProcessName thisProcess() override { return base_.thisProcess(); }
    bool running(const ProcessName& process) override { return base_.running(process); }
    Opened<InputFile> openForReading(const std::string& path, FinalLink link) override {
        return base_.openForReading(path, link);
    }
    // The file handed back is the base's own object, so its writes, syncs and close do not pass
    // through here; a wrapper that changes those must wrap the file too.
    Opened<OutputFile> openForWriting(const std::string& path, OutputMode mode) override {
        return base_.openForWriting(path, mode);
    }
    Opened<OutputFile> createFile(const std::string& path, OutputMode mode) override {
        return base_.createFile(path, mode);
    }
    Status createDirectory(const std::string& path) override { return base_.createDirectory(path); }
    Status removeDirectory(const std::string& path) override { return base_.removeDirectory(path); }
    Status listDirectory(const std::string& path, std::vector<std::string>& names) override {
        return base_.listDirectory(path, names);
    }
    Status shareDirectory(const std::string& path, const FileInfo& like,
                          std::uint32_t mode) override {
        return base_.shareDirectory(path, like, mode);
    }
    Status probeOutput(const std::string& path, OutputProbe& probe, bool fresh) override {
        return base_.probeOutput(path, probe, fresh);
    }
    Status deleteFile(const std::string& path) override { return base_.deleteFile(path); }
    Status renameNoReplace(const std::string& from, const std::string& to) override {
        return base_.renameNoReplace(from, to);
    }
    Status renameReplacing(const std::string& from, const std::string& to) override {
        return base_.renameReplacing(from, to);
    }
    FoundName findName(const std::string& path) override { return base_.findName(path); }
    // Forwarded rather than left to the inherited loop over findName, so a base that lists each
    // directory once for all the paths still does. Overriding findName alone therefore does not
    // change this call.
    std::vector<FoundName> findNames(const std::vector<std::string>& paths) override {
        return base_.findNames(paths);
    }
    // lookFor is not virtual and asks through this call, so an override here changes its answer as
    // well.
    Status lookUp(const std::string& path, FileInfo& info) override {
        return base_.lookUp(path, info);
    }
    Status syncFile(const std::string& path) override { return base_.syncFile(path); }
    Status syncDirectory(const std::string& directory) override {
        return base_.syncDirectory(directory);
    }
    Status checkRenamable() override { return base_.checkRenamable(); }
    std::int64_t currentTime() override { return base_.currentTime(); }
    RunnerRights rightsOver(const FileInfo& like) override { return base_.rightsOver(like); }
    OwnerNames ownerNames(const FileInfo& like) override { return base_.ownerNames(like); }
    Status becomeOwnerOf(const FileInfo& like) override { return base_.becomeOwnerOf(like); }
    Status renameRefusal(const std::string& path, std::string& why) override {
        return base_.renameRefusal(path, why);
    }

  protected:
    // Calls made through this skip the derived class's own overrides.
    FileSystem& base() { return base_; }

  private:
    FileSystem& base_;
};

}  // namespace quill
