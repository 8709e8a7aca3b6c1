#include "platform/testing/text_mode_file.h"

namespace quill {

namespace {

class TextModeFile final : public OutputFile {
  public:
    explicit TextModeFile(std::unique_ptr<OutputFile> binary) : binary_(std::move(binary)) {}

    Status write(std::string_view bytes) override {
        // Translated whole into one buffer kept between calls, so a failure leaves no
        // half-translated line end and a write costs no allocation.
        translated_.clear();
        std::size_t start = 0;
        for (std::size_t nl; (nl = bytes.find('\n', start)) != std::string_view::npos;
             start = nl + 1) {
            translated_.append(bytes.substr(start, nl - start));
            translated_.append("\r\n");
        }
        translated_.append(bytes.substr(start));
        return binary_->write(translated_);
    }
    // As strict as a host's buffered text file is not: a line break inside the line would
    // reach the disk as a bare LF there, so here it is an error a test sees.
    Status writeLine(std::string_view text) override {
        if (text.find('\n') != std::string_view::npos)
            return Status::failure("a line written whole holds a line break");
        translated_.assign("\r\n").append(text);
        return binary_->write(translated_);
    }
    Status flush() override { return binary_->flush(); }
    Status sync() override { return binary_->sync(); }
    Status close() override { return binary_->close(); }
    Status describe(FileInfo& info) override { return binary_->describe(info); }
    Status truncate() override { return binary_->truncate(); }
    Status adoptOwnerAndMode(const FileInfo& like) override {
        return binary_->adoptOwnerAndMode(like);
    }
    Status adoptOwner(const FileInfo& like) override { return binary_->adoptOwner(like); }
    Status setAccessControl(const std::string& acl) override {
        return binary_->setAccessControl(acl);
    }
    Status freeSpace(std::uint64_t& bytes) override { return binary_->freeSpace(bytes); }
    std::uint64_t digest() const override { return 0; }  // as the hosts' text outputs

  private:
    std::unique_ptr<OutputFile> binary_;
    std::string translated_;
};

}  // namespace

std::unique_ptr<OutputFile> textModeFile(std::unique_ptr<OutputFile> binary) {
    return std::make_unique<TextModeFile>(std::move(binary));
}

}  // namespace quill
