// An output file under the name the program reports it by. The first failure is kept and
// later writes are skipped, so a run can go on to its end and then say which files failed.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace quill {

class OutputStream {
  public:
    OutputStream(std::string name, std::unique_ptr<OutputFile> file)
        : name_(std::move(name)), file_(std::move(file)) {}

    void write(std::string_view bytes) {
        if (!failure_.ok()) return;
        // Kept only when it failed: a write that succeeds costs no assignment.
        Status s = file_->write(bytes);
        if (!s.ok()) failure_ = std::move(s);
    }

    void writeGathered(std::span<const std::string_view> pieces) {
        if (!failure_.ok()) return;
        Status s = file_->writeGathered(pieces);
        if (!s.ok()) failure_ = std::move(s);
    }

    // A line break, then `text`, which holds none (OutputFile::writeLine).
    void writeLine(std::string_view text) {
        if (!failure_.ok()) return;
        Status s = file_->writeLine(text);
        if (!s.ok()) failure_ = std::move(s);
    }

    // Hands every byte written to the host and asks it to start writing them back, so that
    // the syncs of several files that follow find their writes already under way.
    void flush() {
        if (failure_.ok()) failure_ = file_->flush();
    }

    // Completes the file: flush, fsync when `durable`, close. Returns the first failure of
    // the file's whole life, or ok. The stream is closed afterwards either way.
    [[nodiscard]] Status finish(bool durable) {
        if (failure_.ok()) failure_ = durable ? file_->sync() : file_->flush();
        digest_ = file_->digest();
        Status closed = file_->close();
        if (failure_.ok()) failure_ = std::move(closed);
        return failure_;
    }

    const std::string& name() const { return name_; }
    // The digest of every byte written, once finished.
    std::uint64_t digest() const { return digest_; }

  private:
    std::string name_;
    std::unique_ptr<OutputFile> file_;
    Status failure_;
    std::uint64_t digest_ = 0;
};

}  // namespace quill
