/*
 * Wraps a base file system and turns chosen calls into errors. A counted operation first reports
 * itself to nextCallFails(), which logs it, runs an action planted for that index and says whether
 * to fail; the base sees the call after that, so an injected failure leaves the base as it was,
 * close() apart. Looks go through nextLookFails() with a count and an error of their own. Opened
 * files are wrapped too, and an output file's wrapper reports back to the same FaultyFileSystem,
 * so calls on files and on names share one numbering in the order they are made.
 */
#include "platform/testing/faulty_file_system.h"

namespace quill {
namespace {

// An output file that asks the file system's counter before it passes a call on. It keeps a
// reference to that FaultyFileSystem, which must outlive it, and the path as it was opened, which
// names the file in the log even after a rename.
class FaultyOutputFile final : public OutputFile {
  public:
    FaultyOutputFile(FaultyFileSystem& fs, std::string path, std::unique_ptr<OutputFile> base)
        : fs_(fs), path_(std::move(path)), base_(std::move(base)) {}

    Status write(std::string_view bytes) override {
        // With failCall(1, ENOSPC) and the writes "a", "b" and "c" after an open for writing, "a"
        // has index 0 and goes through, "b" has index 1 and is dropped, "c" goes through: the base
        // holds "ac".
        if (fs_.nextCallFails("write " + path_)) return Status::fromErrno(fs_.error());
        return base_->write(bytes);
    }
    // Logged as "write" too, so a line and a block of bytes weigh the same in the numbering.
    Status writeLine(std::string_view text) override {
        if (fs_.nextCallFails("write " + path_)) return Status::fromErrno(fs_.error());
        return base_->writeLine(text);
    }
    Status flush() override {
        if (fs_.nextCallFails("flush " + path_)) return Status::fromErrno(fs_.error());
        return base_->flush();
    }
    Status sync() override {
        if (fs_.nextCallFails("sync " + path_)) return Status::fromErrno(fs_.error());
        return base_->sync();
    }
    Status close() override {
        // The base's own status is dropped here, as the injected error is the one to report.
        if (fs_.nextCallFails("close " + path_)) {
            // A failed close still releases the file, as close(2) does.
            (void)base_->close();
            return Status::fromErrno(fs_.error());
        }
        return base_->close();
    }

    // Not counted, like freeSpace() and digest(): they change nothing, so using them does not
    // shift the indexes a test has chosen.
    Status describe(FileInfo& info) override { return base_->describe(info); }
    Status truncate() override {
        if (fs_.nextCallFails("truncate " + path_)) return Status::fromErrno(fs_.error());
        return base_->truncate();
    }
    Status adoptOwnerAndMode(const FileInfo& like) override {
        if (fs_.nextCallFails("chmod " + path_)) return Status::fromErrno(fs_.error());
        return base_->adoptOwnerAndMode(like);
    }
    Status adoptOwner(const FileInfo& like) override {
        if (fs_.nextCallFails("chown " + path_)) return Status::fromErrno(fs_.error());
        return base_->adoptOwner(like);
    }
    Status setAccessControl(const std::string& acl) override {
        if (fs_.nextCallFails("setacl " + path_)) return Status::fromErrno(fs_.error());
        return base_->setAccessControl(acl);
    }
    Status freeSpace(std::uint64_t& bytes) override { return base_->freeSpace(bytes); }
    std::uint64_t digest() const override { return base_->digest(); }

  private:
    FaultyFileSystem& fs_;
    std::string path_;
    std::unique_ptr<OutputFile> base_;
};

// An input file that opens, seeks and describes itself normally but delivers no byte: read() and
// readToEnd() both give the set error. The caller thus meets the failure after a successful open.
class FailingInputFile final : public InputFile {
  public:
    FailingInputFile(std::unique_ptr<InputFile> base, int error)
        : base_(std::move(base)), error_(error) {}
    ReadResult read(void*, std::size_t) override { return {Status::fromErrno(error_), 0}; }
    Status seek(std::uint64_t offset) override { return base_->seek(offset); }
    Status describe(FileInfo& info) override { return base_->describe(info); }
    std::string accessControl() override { return base_->accessControl(); }
    Status readToEnd(std::uint64_t&) override { return Status::fromErrno(error_); }

  private:
    std::unique_ptr<InputFile> base_;
    int error_;
};

}  // namespace

Status FaultyFileSystem::lookUp(const std::string& path, FileInfo& info) {
    if (nextLookFails("lookup " + path)) return Status::fromErrno(lookError_);
    return base().lookUp(path, info);
}

Status FaultyFileSystem::listDirectory(const std::string& path, std::vector<std::string>& names) {
    if (nextLookFails("list " + path)) return Status::fromErrno(lookError_);
    return base().listDirectory(path, names);
}

// Fails in two ways: the look itself can be refused, or the open succeeds and a path named in
// failRead() gets a file whose reads fail. The path must be spelled as it was there, since the map
// is searched with the text as given.
Opened<InputFile> FaultyFileSystem::openForReading(const std::string& path, FinalLink link) {
    if (nextLookFails("open " + path)) return {nullptr, Status::fromErrno(lookError_)};
    auto opened = base().openForReading(path, link);
    auto failure = readFailures_.find(path);
    // An open that failed in the base keeps the base's own error, even where a read failure is
    // set.
    if (!opened.file || failure == readFailures_.end()) return opened;
    return {std::make_unique<FailingInputFile>(std::move(opened.file), failure->second), Status()};
}

// The open itself is not counted, even when it creates the file; the numbering starts with what is
// done to the file. The created flag has to be handed on, as the wrapper is returned in a new
// result.
Opened<OutputFile> FaultyFileSystem::openForWriting(const std::string& path, OutputMode mode) {
    auto opened = base().openForWriting(path, mode);
    if (!opened.file) return opened;
    return {std::make_unique<FaultyOutputFile>(*this, path, std::move(opened.file)), Status(),
            opened.created};
}

Opened<OutputFile> FaultyFileSystem::createFile(const std::string& path, OutputMode mode) {
    // Unlike an open for writing this is counted, and asked before the base, so a failed creation
    // leaves no entry behind.
    if (nextCallFails("create " + path)) return {nullptr, Status::fromErrno(error_)};
    auto opened = base().createFile(path, mode);
    if (!opened.file) return opened;
    return {std::make_unique<FaultyOutputFile>(*this, path, std::move(opened.file)), Status(),
            opened.created};
}

Status FaultyFileSystem::createDirectory(const std::string& path) {
    if (nextCallFails("mkdir " + path)) return Status::fromErrno(error_);
    return base().createDirectory(path);
}

Status FaultyFileSystem::removeDirectory(const std::string& path) {
    if (nextCallFails("rmdir " + path)) return Status::fromErrno(error_);
    return base().removeDirectory(path);
}

Status FaultyFileSystem::shareDirectory(const std::string& path, const FileInfo& like,
                                        std::uint32_t mode) {
    if (nextCallFails("chmod " + path)) return Status::fromErrno(error_);
    return base().shareDirectory(path, like, mode);
}

Status FaultyFileSystem::renameNoReplace(const std::string& from, const std::string& to) {
    if (nextCallFails("rename " + from + " " + to)) return Status::fromErrno(error_);
    return base().renameNoReplace(from, to);
}

Status FaultyFileSystem::renameReplacing(const std::string& from, const std::string& to) {
    // A log word of its own lets a test tell a replacing rename from one that refuses to replace.
    if (nextCallFails("rename-over " + from + " " + to)) return Status::fromErrno(error_);
    return base().renameReplacing(from, to);
}

Status FaultyFileSystem::deleteFile(const std::string& path) {
    if (nextCallFails("remove " + path)) return Status::fromErrno(error_);
    return base().deleteFile(path);
}

Status FaultyFileSystem::syncFile(const std::string& path) {
    if (nextCallFails("syncfile " + path)) return Status::fromErrno(error_);
    return base().syncFile(path);
}

Status FaultyFileSystem::syncDirectory(const std::string& directory) {
    if (nextCallFails("syncdir " + directory)) return Status::fromErrno(error_);
    return base().syncDirectory(directory);
}

}  // namespace quill
