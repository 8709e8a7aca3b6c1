// UserBaseUpdate opening a nightly run's files: the inputs, the outputs, the checks before the
// first write.
#include "text/printable.h"
#include "userbase/content_match.h"
#include "userbase/iso_date.h"
#include "userbase/recovery.h"
#include "userbase/swap_table.h"
#include "userbase/update_core.h"

namespace quill {

namespace {

const char* const kSymbolicLink =
    ": a symbolic link (the swap renames links, not the files they name)";

}  // namespace

UpdateStop UpdateCore::openInput(const std::string& name, const std::string& path,
                                 std::unique_ptr<InputFile>& into, Names names, Input input) {
    FileInfo entry;
    const bool recordFile = input == Input::kRecordFile;
    if (recordFile) {
        // The open below says why a record file is missing or cannot be reached.
        if (Status s = fs_.lookUp(path, entry); !s.ok() && !s.notFound())
            return UpdateStop::notStarted("Unable to open " + name + ": " + s.text());
        else if (s.ok() && entry.symbolicLink)
            return UpdateStop::notStarted("Unable to open " + name + kSymbolicLink);
    }
    // CONFIG.RA may be a link to the BBS's own; a record file never is.
    auto opened = fs_.openForReading(path, recordFile ? FinalLink::kRefuse : FinalLink::kFollow);
    if (!opened.file)
        return UpdateStop::notStarted("Unable to open " + name + ": " + opened.status.text());
    FileInfo info;
    Status described = opened.file->describe(info);
    if (!described.ok())
        return UpdateStop::notStarted("Unable to open " + name + ": " + described.text());
    // A pipe would hang a run under cron, a device never end, a directory fail mid-run.
    if (!info.regular)
        return UpdateStop::notStarted("Unable to open " + name + ": not a regular file");
    if (names == Names::kDistinct) {
        for (const auto& [earlier, earlierInfo] : inputs_) {
            if (sameFile(earlierInfo, info))
                return UpdateStop::notStarted("Unable to open " + name +
                                              ": it is the same file as " + earlier);
        }
    }
    inputs_.emplace_back(name, info);
    into = std::move(opened.file);
    return {};
}

Staged<InputsOpen> UpdateCore::openInputs(UserBaseUpdate::Effect effect) {
    const bool preview = effect == UserBaseUpdate::Effect::kPreview;
    if (UpdateStop stop = begin(preview ? Mode::kPreview : Mode::kNightlyRun); stop.stopped())
        return stop;
    if (UpdateStop stop = openLiveFiles(Names::kAny); stop.stopped()) return stop;
    if (UpdateStop stop =
            openInput(kConfiguration, board_.configuration(), config_, Names::kAny, Input::kConfig);
        stop.stopped())
        return stop;
    DirectoryRead directory = readDisplayFileDirectory(*config_);
    config_.reset();
    if (!directory.status.ok())
        return UpdateStop::notStarted(std::string("Unable to read ") + kConfiguration + ": " +
                                      directory.status.text());
    directory_ = directory.text;
    // Companions out of step (a swap cut short between two pairs leaves them so) stop the run
    // before the .BAK files, which may hold the other half of a generation, are opened.
    std::string outOfStep = companionCountProblem({live_[0].get(), live_[1].get(), live_[2].get()});
    if (!outOfStep.empty()) return UpdateStop::notStarted(std::move(outOfStep));
    checkInvariants(Stage::kInputsOpen);
    return InputsOpen(*this);
}

UpdateStop UpdateCore::openLiveFiles(Names distinct) {
    const UserBaseNames& names = board_.names();
    const std::int64_t openedAt = fs_.currentTime();
    for (std::size_t i = 0; i < kRecordFiles.size(); ++i) {
        UpdateStop stop =
            openInput(kRecordFiles[i].live, names.live[i], live_[i], distinct, Input::kRecordFile);
        if (stop.stopped()) return stop;
        liveOpened_[i] = inputs_.back().second;
        // Where a file's time has one-second steps (FAT, ext4 with small inodes, some
        // kernels), or comes from another clock (FAT's local time, a server's), a write in
        // the same second as the last keeps size and time alike: such a file is checked by
        // its bytes before the swap.
        recent_[i] = liveOpened_[i].modified > openedAt - kRecentNanoseconds;
    }
    return {};
}

UpdateStop UpdateCore::renamable(const std::string& path, const char* name) {
    FileInfo entry;
    if (Status s = fs_.lookUp(path, entry); !s.ok()) {
        if (s.notFound()) return {};  // a .BAK file not made yet
        return UpdateStop::notStarted(std::string("Unable to open ") + name + ": " + s.text());
    }
    if (!entry.regular) return {};
    std::string why;
    if (Status s = fs_.renameRefusal(path, why); !s.ok())
        return UpdateStop::notStarted(std::string("Unable to open ") + name + ": " + s.text());
    if (!why.empty())
        return UpdateStop::notStarted(std::string("Unable to start: ") + name +
                                      " cannot be renamed: it is " + why);
    return {};
}

UpdateStop UpdateCore::checkSwappable() {
    // Else the run would move the .BAK files aside and write the new ones, and then fail every
    // rename.
    if (Status s = fs_.checkRenamable(); !s.ok())
        return UpdateStop::notStarted(
            "Unable to start: the swap cannot rename files in this directory: " + s.text());
    // A file the directory may rename may still refuse it.
    const UserBaseNames& names = board_.names();
    for (std::size_t pair = 0; pair < kRecordFiles.size(); ++pair) {
        for (const auto& [path, name] :
             {std::pair{&names.live[pair], kRecordFiles[pair].live},
              std::pair{&names.backup[pair], kRecordFiles[pair].backup}}) {
            if (UpdateStop stop = renamable(*path, name); stop.stopped()) return stop;
        }
    }
    // The BBS, which may run as another user, must keep its access to the files the run
    // creates: they take USERS.BBS's owner and group as far as the runner may give them.
    const FileInfo& users = liveOpened_[0];
    const RunnerRights rights = fs_.rightsOver(users);
    const bool groupWrites = (users.mode & 0060) == 0060;
    if (rights.root || rights.owner || (rights.inGroup && groupWrites)) return {};
    const OwnerNames owners = fs_.ownerNames(users);
    return UpdateStop::notStarted("Unable to start: USERS.BBS belongs to " + owners.owner + ":" +
                                  owners.group +
                                  " and the files this run creates would lock them out; run it "
                                  "as root, as " +
                                  owners.owner + " or as a member of " + owners.group);
}

std::vector<BoardNames::Report> UpdateCore::reportPaths(
    const std::vector<OutputSpec>& reports) const {
    std::vector<std::string> names, paths;
    for (const OutputSpec& report : reports) {
        names.push_back(report.name);
        paths.push_back(report.path);
    }
    return board_.reportPaths(fs_, names, paths);
}

Checked<std::vector<OutputSpec>> UpdateCore::outputSpecs(
    const std::vector<OutputSpec>& reports) const {
    std::vector<OutputSpec> all;
    for (std::size_t i = 0; i < kRecordFiles.size(); ++i)
        all.push_back({kRecordFiles[i].backup, board_.names().backup[i], OutputMode::kBinary,
                       liveOpened_[i].size, ""});
    const std::vector<BoardNames::Report> found = reportPaths(reports);
    for (std::size_t r = 0; r < reports.size(); ++r) {
        OutputSpec report = reports[r];
        report.path = found[r].path;
        if (report.path.find_first_of("/\\") != std::string::npos)
            report.shownPath = printable(report.path);
        if (!found[r].clash.empty()) return UpdateStop::notStarted(found[r].clash);
        // Beside the report, in the case of the board.
        if (!report.temporary.empty()) {
            const auto slash = report.path.find_last_of("/\\");
            const std::string folder =
                slash == std::string::npos ? "" : report.path.substr(0, slash + 1);
            report.temporary = folder + board_.created(report.temporary.c_str());
        }
        all.push_back(std::move(report));
    }
    return all;
}

Staged<OutputsOpen> UpdateCore::openOutputs(const std::vector<OutputSpec>& reports) {
    if (UpdateStop stop = checkSwappable(); stop.stopped()) return stop;
    const auto all = outputSpecs(reports);
    if (all.stop.stopped()) return all.stop;  // nothing is open yet
    const UpdateStop gathered = outputs_.gather(all.value, inputs_, false, kExtraBlocks);
    tellStops();
    if (gathered.stopped()) return gathered;
    // Every check that can be made before writing has passed.
    if (UpdateStop stop = moveAside(); stop.stopped()) {
        outputs_.abandon();
        return stop;
    }
    const UpdateStop created = outputs_.createBackups();
    tellStops();
    if (created.stopped()) return created;
    std::vector<FileInfo> lives(liveOpened_.begin(), liveOpened_.end());
    std::vector<std::string> acls;
    for (const auto& live : live_)
        acls.push_back(live->accessControl());
    if (UpdateStop stop = outputs_.empty(lives, acls); stop.stopped()) return stop;
    checkInvariants(Stage::kOutputsOpen);
    return OutputsOpen(*this);
}

Staged<Written> UpdateCore::finishOutputs() {
    // Invariant 5: a short .BAK file must never take the place of its .BBS file.
    if (UpdateStop stop = outputs_.finish(); stop.stopped()) return stop;
    checkInvariants(Stage::kWritten);
    return Written(*this);
}

Status UpdateCore::unchangedSinceOpened(std::size_t i, const std::string& path, bool& unchanged) {
    unchanged = false;
    FileInfo now;
    // Gone is changed; a look-up or a read that fails says its own error.
    if (Status s = fs_.lookUp(path, now); !s.ok()) return s.notFound() ? Status() : s;
    if (!FileIdentity::of(liveOpened_[i]).unchangedIn(now)) return Status();
    if (!recent_[i]) {
        unchanged = true;
        return Status();
    }
    auto opened = fs_.openForReading(path, FinalLink::kRefuse);
    if (!opened.file) return opened.status.notFound() ? Status() : opened.status;
    std::uint64_t digest = 0;
    if (Status s = opened.file->readToEnd(digest); !s.ok()) return s;
    unchanged = digest == liveDigests_[i];
    return Status();
}

std::array<std::uint64_t, 3> UpdateCore::trailingBytes() const {
    std::array<std::uint64_t, 3> rest{};
    for (std::size_t i = 0; i < kRecordFiles.size(); ++i)
        rest[i] = liveOpened_[i].size % kRecordFiles[i].recordSize;
    return rest;
}

}  // namespace quill
