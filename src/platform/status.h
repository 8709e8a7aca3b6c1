// The outcome of one call to the machine: success, or the system's error code with its text.
#pragma once

#include <string>
#include <utility>

namespace quill {

class [[nodiscard]] Status {
  public:
    // What a caller may decide on without knowing the host's numbering.
    enum class Kind {
        kOk,
        kNotFound,  // no such file or directory: the entry is absent
        kExists,    // the name is taken
        kOther,     // anything else: the entry may be there or not, nobody can tell
    };

    Status() = default;

    // The one place where an errno value becomes an error: the text is the system's own.
    static Status fromErrno(int code);
    // An error in the host's own numbering (a Windows error code), with the host's text.
    static Status hostError(int code, std::string text, Kind kind = Kind::kOther) {
        return Status(code == 0 ? -1 : code, std::move(text), kind);
    }
    // An error with a text of our own, for failures the system does not describe.
    static Status failure(std::string text) { return Status(-1, std::move(text), Kind::kOther); }

    bool ok() const { return code_ == 0; }
    Kind kind() const { return kind_; }
    bool notFound() const { return kind_ == Kind::kNotFound; }
    int code() const { return code_; }
    // The system's description of the failure, e.g. "No such file or directory"; empty when ok.
    const std::string& text() const { return text_; }

  private:
    Status(int code, std::string text, Kind kind)
        : code_(code), text_(std::move(text)), kind_(kind) {}
    int code_ = 0;
    std::string text_;
    Kind kind_ = Kind::kOk;
};

}  // namespace quill
