#include "userbase/output_set.h"

#include <algorithm>
#include <cerrno>

#include "text/printable.h"
#include "userbase/record_files.h"

namespace quill {
namespace {

const char* const kSymbolicLink =
    ": a symbolic link (the swap renames links, not the files they name)";
constexpr std::size_t kBackups = 3;

std::string kilobytes(std::uint64_t bytes, bool roundUp) {
    return std::to_string(roundUp ? (bytes + 1023) / 1024 : bytes / 1024) + " KB";
}

// The system refused to open or look at `wanted`: where the sysop has to look, when it is not
// beside USERS.BBS.
std::string refusalOf(const OutputSpec& wanted, const std::string& why) {
    std::string problem = "Unable to open " + wanted.name + ": " + why;
    // A link another user made is the program's own refusal, and names what it refused.
    if (!wanted.shownPath.empty() && why != kUntrustedLink)
        problem += "\n" + wanted.name + " is " + wanted.shownPath +
                   ", in the display-file directory that CONFIG.RA names";
    return problem;
}

std::uint64_t blocksOf(std::uint64_t bytes, std::uint64_t blockSize) {
    return (bytes + blockSize - 1) / blockSize;
}

}  // namespace

// Invariant 9: a stop before the swap removes what the run created.
void OutputSet::abandon() {
    streams_.clear();
    // Closed first: Windows cannot delete a file that is open.
    for (Output& output : outputs_) {
        output.file.reset();
        const bool temporary = output.staged && !output.placed;
        if ((output.created && !kept_ && !output.placed) || temporary)
            (void)fs_.deleteFile(output.path);
    }
    outputs_.clear();
}

std::vector<std::string> OutputSet::createdPaths() const {
    std::vector<std::string> paths;
    for (const Output& output : outputs_)
        if (output.created && !output.placed) paths.push_back(output.path);
    return paths;
}

bool OutputSet::stagedAt(const OutputSpec& wanted, const OutputProbe& found, UpdateStop& stop) {
    if (wanted.temporary.empty()) return false;
    if (found.exists && (!found.info.regular || found.info.links != 1)) return false;
    // A symbolic link is written through, to whatever it names, as ever.
    FileInfo entry;
    if (found.exists) {
        if (Status s = fs_.lookUp(wanted.path, entry); !s.ok()) {
            stop = UpdateStop::notStarted(refusalOf(wanted, s.text()));
            return false;
        }
        if (entry.symbolicLink) return false;
    }
    OutputProbe temporary;
    // A folder that refuses new files keeps today's way: the report written in place.
    if (!fs_.probeOutput(wanted.temporary, temporary, true).ok()) return false;
    if (temporary.exists && !temporary.info.regular) {
        const std::string why = temporary.info.directory ? Status::fromErrno(EISDIR).text()
                                                         : std::string("not a regular file");
        stop = UpdateStop::notStarted("Unable to open " + wanted.name + ": " + why);
    }
    return true;
}

UpdateStop OutputSet::gather(const std::vector<OutputSpec>& all,
                             const std::vector<NamedInfo>& inputs, bool probe,
                             std::uint64_t extraBlocks) {
    for (std::size_t i = 0; i < all.size(); ++i) {
        UpdateStop stop = add(all[i], i < kBackups, probe);
        if (!stop.stopped()) stop = distinctFromEarlier(all[i], inputs);
        if (stop.stopped()) {
            abandon();
            return stop;
        }
    }
    UpdateStop stop = checkFreeSpace(extraBlocks);
    if (stop.stopped()) abandon();
    return stop;
}

std::string OutputSet::join(Opened<OutputFile> opened, Output& output) {
    if (!opened.file) return opened.status.text();
    output.file = std::move(opened.file);
    output.created = opened.created;
    Status described = output.file->describe(output.info);
    // One that could not be described still joins, so that it is removed with the rest.
    outputs_.push_back(std::move(output));
    return described.ok() ? "" : described.text();
}

UpdateStop OutputSet::add(const OutputSpec& wanted, bool backup, bool probe) {
    auto failed = [&](const std::string& why) {
        return UpdateStop::notStarted("Unable to open " + wanted.name + ": " + why);
    };
    OutputProbe found;
    if (Status s = fs_.probeOutput(wanted.path, found, backup); !s.ok())
        return UpdateStop::notStarted(refusalOf(wanted, s.text()));
    if (backup && found.exists) {
        // The swap renames names: a link would move in place of the file it names, and a
        // .BAK that is a device or a pipe would be renamed into a live name.
        if (found.info.symbolicLink)
            return UpdateStop::notStarted("Unable to open " + wanted.name + kSymbolicLink);
        if (found.info.directory) return failed(Status::fromErrno(EISDIR).text());
        if (!found.info.regular) return failed("not a regular file");
    }
    Output output;
    output.name = wanted.name;
    output.path = wanted.path;
    output.mode = wanted.mode;
    output.info = found.info;
    output.exists = found.exists;
    output.free = found.freeBytes;
    output.blockSize = std::max<std::uint64_t>(found.blockSize, 1);
    output.mostBytes = wanted.mostBytes;
    UpdateStop taken;
    const bool staged = !backup && stagedAt(wanted, found, taken);
    if (taken.stopped()) return taken;
    if (staged) return addStaged(wanted, found, std::move(output), probe);
    if (probe || backup) {
        outputs_.push_back(std::move(output));
        return {};
    }
    output.exists = true;
    const std::string problem = join(fs_.openForWriting(wanted.path, wanted.mode), output);
    return problem.empty() ? UpdateStop() : UpdateStop::notStarted(refusalOf(wanted, problem));
}

UpdateStop OutputSet::addStaged(const OutputSpec& wanted, const OutputProbe& found, Output output,
                                bool probe) {
    auto refused = [&](const std::string& why) {
        return UpdateStop::notStarted(refusalOf(wanted, why));
    };
    // Only looked at, it is nothing to remove again.
    output.staged = !probe;
    output.finalPath = wanted.path;
    output.path = wanted.temporary;
    output.replacing = found.exists;
    output.replaced = found.info;
    output.exists = false;  // a file created, counted whole
    if (found.exists) {
        auto old = fs_.openForReading(wanted.path, FinalLink::kRefuse);
        if (old.file) output.replacedAcl = old.file->accessControl();
    }
    if (probe) {
        outputs_.push_back(std::move(output));
        return {};
    }
    // A regular file under the temporary name is a stopped run's leftover.
    bool leftover = false;
    if (Status s = fs_.lookFor(wanted.temporary, leftover); !s.ok()) return refused(s.text());
    if (leftover) {
        if (Status s = fs_.deleteFile(wanted.temporary); !s.ok()) return refused(s.text());
    }
    const std::string problem = join(fs_.createFile(wanted.temporary, wanted.mode), output);
    return problem.empty() ? UpdateStop() : refused(problem);
}

UpdateStop OutputSet::distinctFromEarlier(const OutputSpec& wanted,
                                          const std::vector<NamedInfo>& inputs) const {
    // Invariant 3: truncating a file that is also an input, or writing two outputs into one
    // file, would destroy the very records the run is reading. Devices are no files of their
    // own: two bulletins may both go to /dev/null. A staged report is a file of its own.
    const Output& mine = outputs_.back();
    if (!mine.info.regular || !mine.exists) return {};
    const std::string* same = nullptr;
    for (const auto& [name, info] : inputs)
        if (!same && sameFile(info, mine.info)) same = &name;
    for (std::size_t k = 0; !same && k + 1 < outputs_.size(); ++k)
        if (outputs_[k].info.regular && outputs_[k].exists && sameFile(outputs_[k].info, mine.info))
            same = &outputs_[k].name;
    if (!same) return {};
    return UpdateStop::notStarted("Unable to open " + wanted.name + ": it is the same file as " +
                                  *same);
}

UpdateStop OutputSet::checkFreeSpace(std::uint64_t extraBlocks) const {
    // Outputs that are devices take nothing from any disk. The previous generation stays until
    // the swap is complete, so nothing is counted as given back: every output counts whole, in
    // the blocks of its disk, and a file created one block more.
    struct Disk {
        std::uint64_t device;
        const Output* first;
        std::uint64_t need;
    };
    std::vector<Disk> disks;
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
        const Output& output = outputs_[i];
        if (!output.info.regular) continue;
        const bool created = i < kBackups || !output.exists || output.created;
        std::uint64_t blocks = blocksOf(output.mostBytes, output.blockSize) + (created ? 1 : 0);
        if (i == 0) blocks += extraBlocks;
        const std::uint64_t need = blocks * output.blockSize;
        auto disk = std::find_if(disks.begin(), disks.end(),
                                 [&](const Disk& d) { return d.device == output.info.device; });
        if (disk == disks.end()) {
            disks.push_back({output.info.device, &output, need});
        } else {
            disk->need += need;
        }
    }
    for (const Disk& disk : disks) {
        if (disk.need > disk.first->free)
            return UpdateStop::notStarted("Unable to start: the disk holding " + disk.first->name +
                                          " has " + kilobytes(disk.first->free, false) +
                                          " free; the rewritten user base may need up to " +
                                          kilobytes(disk.need, true));
    }
    return {};
}

UpdateStop OutputSet::createBackups() {
    for (std::size_t i = 0; i < kBackups && i < outputs_.size(); ++i) {
        Output& output = outputs_[i];
        auto opened = fs_.createFile(output.path, output.mode);
        if (!opened.file) {
            UpdateStop stop = UpdateStop::notStarted("Unable to open " + output.name + ": " +
                                                     opened.status.text());
            abandon();
            return stop;
        }
        output.file = std::move(opened.file);
        output.created = true;
        output.exists = true;
        if (Status s = output.file->describe(output.info); !s.ok()) {
            UpdateStop stop =
                UpdateStop::notStarted("Unable to open " + output.name + ": " + s.text());
            abandon();
            return stop;
        }
    }
    return {};
}

UpdateStop OutputSet::empty(const std::vector<FileInfo>& lives,
                            const std::vector<std::string>& acls) {
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
        Output& output = outputs_[i];
        if (!output.info.regular) continue;  // a device such as /dev/full is written as it is
        Status s = i < kBackups || output.staged ? Status() : output.file->truncate();
        // The BBS, which may run as another user, must still be able to write its own files,
        // and read the bulletins and the log the run creates; a report that replaces another
        // takes what the other had.
        if (s.ok() && i < kBackups) s = output.file->adoptOwnerAndMode(lives[i]);
        if (s.ok() && i < kBackups) s = output.file->setAccessControl(acls[i]);
        if (s.ok() && output.staged && output.replacing) {
            s = output.file->adoptOwnerAndMode(output.replaced);
            if (s.ok()) s = output.file->setAccessControl(output.replacedAcl);
        } else if (s.ok() && i >= kBackups && output.created) {
            s = output.file->adoptOwnerAndMode(lives[0]);
        }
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

void OutputSet::putInPlace(std::vector<std::string>& problems) {
    std::vector<std::string> folders;
    for (Output& output : outputs_) {
        if (!output.staged) continue;
        if (Status s = fs_.renameReplacing(output.path, output.finalPath); !s.ok()) {
            problems.push_back("Unable to put " + output.name + " in place: " + s.text());
            continue;  // the destructor removes the temporary
        }
        output.placed = true;
        const auto slash = output.finalPath.find_last_of("/\\");
        const std::string folder =
            slash == std::string::npos ? "." : output.finalPath.substr(0, slash);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    }
    // What callers see is made as durable as the user base it describes; the user base is in
    // place whatever happens here, so a failure is said and the run still completes.
    for (const std::string& folder : folders) {
        if (Status s = fs_.syncDirectory(folder); !s.ok())
            problems.push_back("Unable to sync " +
                               (folder == "." ? std::string("the board's directory")
                                              : printable(hostPath(folder))) +
                               ": " + s.text());
    }
}

UpdateStop OutputSet::finish() {
    // Every output's writes begin before the first sync waits, so the disk takes them together.
    for (std::size_t i = 0; i < streams_.size(); ++i)
        if (outputs_[i].info.regular) streams_[i]->flush();
    UpdateStop stop;
    for (std::size_t i = 0; i < streams_.size(); ++i) {
        // A device has nothing to sync, and some refuse to.
        Status s = streams_[i]->finish(outputs_[i].info.regular);
        if (s.ok()) continue;
        stop.kind = UpdateStop::Kind::kNotStarted;
        stop.problems.push_back("Unable to write " + streams_[i]->name() + ": " + s.text());
    }
    finished_ = !stop.stopped();
    return stop;
}

}  // namespace quill
