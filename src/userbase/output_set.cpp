#include "userbase/output_set.h"

#include <algorithm>

#include "userbase/record_files.h"

namespace quill {
namespace {

const char* const kSymbolicLink =
    ": a symbolic link (the swap renames links, not the files they name)";
// Room kept for QUILLM.GEN, written beside the .BAK files: a block of any file system.
constexpr std::uint64_t kManifestRoom = 4096;
constexpr std::size_t kBackups = 3;

std::string kilobytes(std::uint64_t bytes, bool roundUp) {
    return std::to_string(roundUp ? (bytes + 1023) / 1024 : bytes / 1024) + " KB";
}

}  // namespace

void OutputSet::abandon() {
    streams_.clear();
    // Closed first: Windows cannot delete a file that is open.
    for (Output& output : outputs_) {
        output.file.reset();
        if (output.created && !kept_) (void)fs_.deleteFile(output.path);
    }
    outputs_.clear();
}

UpdateStop OutputSet::gather(const std::vector<OutputSpec>& all,
                             const std::vector<NamedInfo>& inputs, bool probe) {
    auto refuse = [this](std::string problem) {
        abandon();
        return UpdateStop::notStarted(std::move(problem));
    };
    for (std::size_t i = 0; i < all.size(); ++i) {
        const OutputSpec& wanted = all[i];
        auto failed = [&](const std::string& why) {
            return refuse("Unable to open " + wanted.name + ": " + why);
        };
        if (i < kBackups) {
            // The swap renames names: a link would move in place of the file it names, and a
            // .BAK that is a device or a pipe would be renamed into a live name.
            FileInfo entry;
            if (fs_.lookUp(wanted.path, entry).ok()) {
                if (entry.symbolicLink)
                    return refuse("Unable to open " + wanted.name + kSymbolicLink);
                if (!entry.regular && !entry.directory) return failed("not a regular file");
            }
        }
        Output output{wanted.name, wanted.path, nullptr, {}};
        output.mostBytes = wanted.mostBytes;
        if (probe) {
            OutputProbe found;
            if (Status s = fs_.probeOutput(wanted.path, found); !s.ok()) return failed(s.text());
            output.info = found.info;
            output.exists = found.exists;
            output.free = found.freeBytes;
            outputs_.push_back(std::move(output));
        } else {
            auto opened = fs_.openForWriting(wanted.path, wanted.mode);
            if (!opened.file) return failed(opened.status.text());
            output.file = std::move(opened.file);
            output.created = opened.created;
            Status described = output.file->describe(output.info);
            if (described.ok() && output.info.regular)
                described = output.file->freeSpace(output.free);
            outputs_.push_back(std::move(output));
            if (!described.ok()) return failed(described.text());
        }
        // Truncating a file that is also an input, or writing two outputs into one file,
        // would destroy the very records the run is reading. Devices are no files of their
        // own: two bulletins may both go to /dev/null.
        Output& mine = outputs_.back();
        if (!mine.info.regular || !mine.exists) continue;
        const std::string* same = nullptr;
        for (const auto& [name, info] : inputs)
            if (!same && sameFile(info, mine.info)) same = &name;
        for (std::size_t k = 0; !same && k + 1 < outputs_.size(); ++k)
            if (outputs_[k].info.regular && outputs_[k].exists &&
                sameFile(outputs_[k].info, mine.info))
                same = &outputs_[k].name;
        if (same) return failed("it is the same file as " + *same);
        // Another name of a .BAK file (cp -al keeps snapshots so) must keep what it holds.
        mine.replace = i < kBackups && mine.info.links > 1;
    }
    if (UpdateStop stop = checkFreeSpace(); stop.stopped()) {
        abandon();
        return stop;
    }
    return {};
}

UpdateStop OutputSet::checkFreeSpace() const {
    // Outputs that are devices take nothing from any disk; a truncated file gives its room
    // back, a replaced one does not.
    struct Disk {
        std::uint64_t device;
        const Output* first;
        std::int64_t need;
    };
    std::vector<Disk> disks;
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
        const Output& output = outputs_[i];
        if (!output.info.regular) continue;
        std::int64_t need = static_cast<std::int64_t>(output.mostBytes);
        if (!output.replace) need -= static_cast<std::int64_t>(output.info.size);
        if (i == 0) need += static_cast<std::int64_t>(kManifestRoom);
        auto disk = std::find_if(disks.begin(), disks.end(),
                                 [&](const Disk& d) { return d.device == output.info.device; });
        if (disk == disks.end()) {
            disks.push_back({output.info.device, &output, need});
        } else {
            disk->need += need;
        }
    }
    for (const Disk& disk : disks) {
        if (disk.need > 0 && static_cast<std::uint64_t>(disk.need) > disk.first->free)
            return UpdateStop::notStarted("Unable to start: the disk holding " + disk.first->name +
                                          " has " + kilobytes(disk.first->free, false) +
                                          " free; the rewritten user base may need up to " +
                                          kilobytes(static_cast<std::uint64_t>(disk.need), true));
    }
    return {};
}

Status OutputSet::replaceLinked(Output& output) {
    output.file.reset();  // Windows cannot remove an open file
    Status s = fs_.deleteFile(output.path);
    if (!s.ok()) return s;
    auto opened = fs_.openForWriting(output.path, OutputMode::kBinary);
    if (!opened.file) return opened.status;
    output.file = std::move(opened.file);
    output.created = opened.created;
    return output.file->describe(output.info);
}

UpdateStop OutputSet::empty(const std::vector<FileInfo>& lives,
                            const std::vector<std::string>& acls) {
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
        Output& output = outputs_[i];
        if (!output.info.regular) continue;  // a device such as /dev/full is written as it is
        Status s = output.replace ? replaceLinked(output) : output.file->truncate();
        // The BBS, which may run as another user, must still be able to write its own files,
        // and read the bulletins and the log the run creates.
        if (s.ok() && i < kBackups) s = output.file->adoptOwnerAndMode(lives[i]);
        if (s.ok() && i < kBackups) s = output.file->setAccessControl(acls[i]);
        if (s.ok() && i >= kBackups && output.created) s = output.file->adoptOwner(lives[0]);
        if (!s.ok()) {
            UpdateStop stop =
                UpdateStop::notStarted("Unable to write " + output.name + ": " + s.text());
            abandon();
            return stop;
        }
    }
    for (Output& output : outputs_)
        streams_.push_back(std::make_unique<OutputStream>(output.name, std::move(output.file)));
    return {};
}

UpdateStop OutputSet::finish() {
    UpdateStop stop;
    for (std::size_t i = 0; i < streams_.size(); ++i) {
        // A device has nothing to sync, and some refuse to.
        Status s = streams_[i]->finish(outputs_[i].info.regular);
        if (s.ok()) continue;
        stop.kind = UpdateStop::Kind::kNotStarted;
        stop.problems.push_back("Unable to write " + streams_[i]->name() + ": " + s.text());
    }
    return stop;
}

}  // namespace quill
