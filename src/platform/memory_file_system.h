// An in-memory file system for tests. It behaves like the POSIX one: "\" and "/" both separate
// directories, a file can only be created in a directory that exists, and a rename never
// replaces. Files are shared nodes, so a file renamed while open keeps its contents.
#pragma once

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
    MemoryFileSystem();

    void addFile(const std::string& path, std::string contents);
    void addDirectory(const std::string& path);
    void removeFile(const std::string& path);
    // Every later open of `path` fails with `error`.
    void failOpen(const std::string& path, int error);

    bool exists(const std::string& path) const;
    std::optional<std::string> contents(const std::string& path) const;
    std::vector<std::string> fileNames() const;  // sorted
    std::vector<std::pair<std::string, std::string>> renames() const { return renames_; }

    Opened<InputFile> openForReading(const std::string& path) override;
    Opened<OutputFile> openForWriting(const std::string& path, OutputMode mode) override;
    Status renameNoReplace(const std::string& from, const std::string& to) override;
    bool hasEntry(const std::string& path) override;
    Status syncDirectory(const std::string& directory) override;

  private:
    struct Node {
        std::string data;
    };
    std::map<std::string, std::shared_ptr<Node>> files_;
    std::set<std::string> directories_;
    std::map<std::string, int> openFailures_;
    std::vector<std::pair<std::string, std::string>> renames_;

    friend class MemoryInputFile;
    friend class MemoryOutputFile;
};

}  // namespace quill
