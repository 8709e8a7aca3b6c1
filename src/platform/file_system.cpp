#include "platform/file_system.h"

#include <algorithm>

namespace quill {

std::string hostPath(std::string_view path) {
    std::string host(path);
    std::replace(host.begin(), host.end(), '\\', '/');
    return host;
}

namespace {

class TextModeFile final : public OutputFile {
  public:
    explicit TextModeFile(std::unique_ptr<OutputFile> binary) : binary_(std::move(binary)) {}

    Status write(std::string_view bytes) override {
        // Whole lines go down in one piece so a failure leaves no half-translated line end.
        std::string translated;
        translated.reserve(bytes.size() + 8);
        for (char c : bytes) {
            if (c == '\n') translated.push_back('\r');
            translated.push_back(c);
        }
        return binary_->write(translated);
    }
    Status flush() override { return binary_->flush(); }
    Status sync() override { return binary_->sync(); }
    Status close() override { return binary_->close(); }

  private:
    std::unique_ptr<OutputFile> binary_;
};

}  // namespace

std::unique_ptr<OutputFile> textModeFile(std::unique_ptr<OutputFile> binary) {
    return std::make_unique<TextModeFile>(std::move(binary));
}

}  // namespace quill
