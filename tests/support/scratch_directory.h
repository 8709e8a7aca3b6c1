// A directory of a test's own under the system's temporary directory, removed with everything
// in it when the test is done; with `enter`, the current directory for that long, so that the
// program's relative names land in it.
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace quill::testing {

class ScratchDirectory {
  public:
    explicit ScratchDirectory(const std::string& prefix, bool enter = false) {
        std::random_device random;
        const auto temporary = std::filesystem::temp_directory_path();
        do {
            path_ = temporary / (prefix + std::to_string(random()));
        } while (!std::filesystem::create_directory(path_));
        if (enter) {
            previous_ = std::filesystem::current_path();
            std::filesystem::current_path(path_);
        }
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        if (!previous_.empty()) std::filesystem::current_path(previous_, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_, previous_;
};

}  // namespace quill::testing
