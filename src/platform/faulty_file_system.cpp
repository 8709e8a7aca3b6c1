/*
 * Wraps another file system so that chosen writes, flushes, syncs, closes, renames and directory
 * syncs return an error. Each of these first passes its description to nextCallFails, which logs
 * it and decides by its index. The output files share the log of the file system that opened them,
 * so indexes run across all files in the order of the calls.
 */
#include "platform/faulty_file_system.h"

namespace quill {
namespace {

class FaultyOutputFile final : public OutputFile {
  public:
    FaultyOutputFile(FaultyFileSystem& fs, std::string path, std::unique_ptr<OutputFile> base)
        : fs_(fs), path_(std::move(path)), base_(std::move(base)) {}

    Status write(std::string_view bytes) override {
        if (fs_.nextCallFails("write " + path_)) return Status::fromErrno(fs_.error());
        return base_->write(bytes);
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
        if (fs_.nextCallFails("close " + path_)) {
            // A failed close still releases the file, as close(2) does.
            (void)base_->close();
            return Status::fromErrno(fs_.error());
        }
        return base_->close();
    }

  private:
    // A reference, so the file system must outlive the files it opened.
    FaultyFileSystem& fs_;
    std::string path_;
    std::unique_ptr<OutputFile> base_;
};

}  // namespace

Opened<OutputFile> FaultyFileSystem::openForWriting(const std::string& path, OutputMode mode) {
    auto opened = base_.openForWriting(path, mode);
    // A failed open is passed on unwrapped. Opens are not counted, so they do not shift the
    // indexes given to failCall.
    if (!opened.file) return opened;
    return {std::make_unique<FaultyOutputFile>(*this, path, std::move(opened.file)), Status()};
}

Status FaultyFileSystem::renameNoReplace(const std::string& from, const std::string& to) {
    // Counted before the base is asked, so a rename that the base itself refuses takes an index
    // too.
    if (nextCallFails("rename " + from + " " + to)) return Status::fromErrno(error_);
    return base_.renameNoReplace(from, to);
}

Status FaultyFileSystem::syncDirectory(const std::string& directory) {
    if (nextCallFails("syncdir " + directory)) return Status::fromErrno(error_);
    return base_.syncDirectory(directory);
}

}  // namespace quill
