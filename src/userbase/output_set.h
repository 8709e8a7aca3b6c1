// Everything one run writes: the three .BAK files first, then the reports. The set looks at
// each (and for a run opens the reports), checks each is a file of its own and that the disks
// have room, and only then, once the generation the .BAK files held was moved aside, creates
// the .BAK files new. A report that is a plain file of one name, or absent, is written under
// its temporary name and put in its place only once the swap is complete, so a run that
// stops leaves callers the bulletins and the log that match the user base; any other (a link,
// a device, a file of several names, one in a folder that refuses new files) is emptied and
// written in place. Like a lock file, the set removes every file it created when it is
// dropped before joinTheSwap(), and every temporary not put in place.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "platform/output_stream.h"
#include "userbase/output_spec.h"
#include "userbase/update_stop.h"

namespace quill {

// An input under the name messages give it, as it was opened.
using NamedInfo = std::pair<std::string, FileInfo>;

class OutputSet {
  public:
    explicit OutputSet(FileSystem& fs) : fs_(fs) {}
    ~OutputSet() { abandon(); }
    OutputSet(const OutputSet&) = delete;
    OutputSet& operator=(const OutputSet&) = delete;

    // Looks at `all` in order, and without `probe` opens the reports. The first three are the
    // .BAK files, to be created new once what they hold is moved aside: each may be absent or
    // a regular file, never a link nor a device. Each output must be a file of its own, not
    // one of `inputs` nor an earlier output under another name; then each disk must have room
    // for everything the run may create there, `extraBlocks` more on the first output's disk,
    // counted in its blocks, with nothing counted as given back.
    UpdateStop gather(const std::vector<OutputSpec>& all, const std::vector<NamedInfo>& inputs,
                      bool probe, std::uint64_t extraBlocks);
    // Creates the .BAK files new; fails, creating none, when a name is taken again.
    UpdateStop createBackups();
    // Empties every regular report. Each .BAK file takes the mode, owner and ACL of the .BBS
    // file it will replace (`lives`, `acls`); a report this run created the owner, group and
    // permission bits of USERS.BBS.
    UpdateStop empty(const std::vector<FileInfo>& lives, const std::vector<std::string>& acls);
    // The streams, in the order of gather(), once emptied.
    OutputStream& stream(std::size_t index) { return *streams_.at(index); }
    // The digest of what output `index` was written, once finished.
    std::uint64_t digest(std::size_t index) const { return streams_.at(index)->digest(); }
    // Flushes, syncs (regular files) and closes every output; the first failure of each file's
    // writes is reported.
    UpdateStop finish();
    // Outputs gathered, and whether every one was finished without a failure.
    std::size_t size() const { return streams_.size(); }
    bool finished() const { return finished_; }
    // Renames each report written under its temporary name over its own, once the swap is
    // complete; a line in `problems` for each that cannot be.
    void putInPlace(std::vector<std::string>& problems);
    // The paths of the files this run created and would remove if it stopped now.
    std::vector<std::string> createdPaths() const;

    // From the swap's first rename on the .BAK files are part of it: no stop removes them.
    void joinTheSwap() { kept_ = true; }
    bool joinedTheSwap() const { return kept_; }
    // Closes every output and, unless kept, removes those this run created.
    void abandon();

  private:
    struct Output {
        std::string name, path;
        OutputMode mode = OutputMode::kBinary;
        std::unique_ptr<OutputFile> file;  // none while only looked at
        FileInfo info;
        bool exists = true;  // a file is there
        bool created = false;
        std::uint64_t free = 0, blockSize = 4096;
        std::uint64_t mostBytes = 0;
        // Written under its temporary name (`path`), to go over `finalPath` after the swap:
        // the file it replaces, as found, and its ACL.
        bool staged = false, placed = false;
        std::string finalPath;
        FileInfo replaced;
        bool replacing = false;
        std::string replacedAcl;
    };

    // Whether a report is written beside its name: where it is a plain file of one name, or
    // absent, and its folder lets the temporary be made. A temporary name taken by anything
    // but a regular file stops the run; `stop` then says so.
    bool stagedAt(const OutputSpec& wanted, const OutputProbe& found, UpdateStop& stop);

    // gather's steps: an output looked at and, unless `probe`, opened into the set; a report
    // written beside its name; and none another name of an input or of an earlier output.
    UpdateStop add(const OutputSpec& wanted, bool backup, bool probe);
    UpdateStop addStaged(const OutputSpec& wanted, const OutputProbe& found, Output output,
                         bool probe);
    UpdateStop distinctFromEarlier(const OutputSpec& wanted,
                                   const std::vector<NamedInfo>& inputs) const;
    // An output opened joins the set, described as the host now sees it: the problem where the
    // open or the description failed, else empty.
    std::string join(Opened<OutputFile> opened, Output& output);
    UpdateStop checkFreeSpace(std::uint64_t extraBlocks) const;

    FileSystem& fs_;
    std::vector<Output> outputs_;
    std::vector<std::unique_ptr<OutputStream>> streams_;
    bool kept_ = false;
    bool finished_ = false;
};

}  // namespace quill
