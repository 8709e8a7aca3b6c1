// Everything one run writes: the three .BAK files first, then the reports. The set opens them
// (or for a dry run only looks at them), checks each is a file of its own and that the disks
// have room, and empties them only when every check has passed. Like a lock file, it removes
// every file it created when it is dropped before keep(): a run that stops while opening
// leaves no new file behind.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "platform/output_stream.h"
#include "userbase/update_stop.h"

namespace quill {

// An output under the name messages give it.
struct OutputSpec {
    std::string name;  // "QUILLM.ASC"
    std::string path;  // as opened, e.g. "TXT\quillm.asc"
    OutputMode mode;
    std::uint64_t mostBytes = 0;  // the most the run may write to it
};

// An input under the name messages give it, as it was opened.
using NamedInfo = std::pair<std::string, FileInfo>;

class OutputSet {
  public:
    explicit OutputSet(FileSystem& fs) : fs_(fs) {}
    ~OutputSet() { abandon(); }
    OutputSet(const OutputSet&) = delete;
    OutputSet& operator=(const OutputSet&) = delete;

    // Opens `all` in order, or with `probe` only looks at what an open would meet. The first
    // three are the .BAK files, which may be neither links nor devices: the swap renames them.
    // Each must be a file of its own, not one of `inputs` nor an earlier output under another
    // name; then each disk must have room for what the run may write.
    UpdateStop gather(const std::vector<OutputSpec>& all, const std::vector<NamedInfo>& inputs,
                      bool probe);
    // Empties every regular output, a .BAK file with other names replaced by a file of its own.
    // Each .BAK file takes the mode, owner and ACL of the .BBS file it will replace (`lives`,
    // `acls`); a report this run created the owner of USERS.BBS.
    UpdateStop empty(const std::vector<FileInfo>& lives, const std::vector<std::string>& acls);
    // The streams, in the order of gather(), once emptied.
    OutputStream& stream(std::size_t index) { return *streams_.at(index); }
    // The digest of what output `index` was written, once finished.
    std::uint64_t digest(std::size_t index) const { return streams_.at(index)->digest(); }
    // Flushes, syncs (regular files) and closes every output; the first failure of each file's
    // writes is reported.
    UpdateStop finish();

    // The files stay whatever happens next.
    void keep() { kept_ = true; }
    // Closes every output and, unless kept, removes those this run created.
    void abandon();

  private:
    struct Output {
        std::string name, path;
        std::unique_ptr<OutputFile> file;  // none when only probed
        FileInfo info;
        bool exists = true;  // probed: a file is there
        bool created = false;
        bool replace = false;  // a .BAK file with other names, replaced rather than emptied
        std::uint64_t free = 0;
        std::uint64_t mostBytes = 0;
    };

    UpdateStop checkFreeSpace() const;
    // A .BAK file another name also holds (a hard-linked snapshot) gets a file of its own.
    Status replaceLinked(Output& output);

    FileSystem& fs_;
    std::vector<Output> outputs_;
    std::vector<std::unique_ptr<OutputStream>> streams_;
    bool kept_ = false;
};

}  // namespace quill
