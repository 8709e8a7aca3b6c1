#include "userbase/user_base_update.h"

#include <array>

namespace quill {
namespace {

constexpr const char* kTemporary = "MAINT.TMP";

bool sameFile(const FileInfo& a, const FileInfo& b) {
    return a.device == b.device && a.inode == b.inode;
}

}  // namespace

UpdateStop UserBaseUpdate::openInput(const char* name, std::unique_ptr<InputFile>& into,
                                     bool distinct) {
    auto opened = fs_.openForReading(name);
    if (!opened.file) {
        return {UpdateStop::Kind::kNotStarted,
                std::string("Unable to open ") + name + ": " + opened.status.text()};
    }
    FileInfo info;
    Status described = opened.file->describe(info);
    if (!described.ok()) {
        return {UpdateStop::Kind::kNotStarted,
                std::string("Unable to open ") + name + ": " + described.text()};
    }
    // A pipe would hang a run under cron, a device never end, a directory fail mid-run.
    if (!info.regular) {
        return {UpdateStop::Kind::kNotStarted,
                std::string("Unable to open ") + name + ": not a regular file"};
    }
    if (distinct) {
        for (const auto& [earlier, earlierInfo] : inputs_) {
            if (sameFile(earlierInfo, info)) {
                return {UpdateStop::Kind::kNotStarted, std::string("Unable to open ") + name +
                                                           ": it is the same file as " + earlier};
            }
        }
    }
    inputs_.emplace_back(name, info);
    into = std::move(opened.file);
    return {};
}

UpdateStop UserBaseUpdate::checkDirectory() {
    // Two runs at once would write the same .BAK files and race through the same renames. A
    // directory that cannot be locked at all (some network shares) must not stop the nightly
    // job, so only a lock held by another process stops it.
    if (fs_.lockDirectory() == DirectoryLock::kHeldElsewhere) {
        return {UpdateStop::Kind::kNotStarted,
                "Unable to start: another run of quillmeter is using this directory"};
    }
    // The .BAK files may hold the only copy of a generation until the sysop has finished or
    // undone the swap by hand.
    if (fs_.hasEntry(kTemporary)) {
        return {UpdateStop::Kind::kUnfinishedSwap,
                "Unable to start: MAINT.TMP exists, left by a swap that did not complete"};
    }
    return {};
}

UpdateStop UserBaseUpdate::openForRestore() {
    if (UpdateStop stop = checkDirectory(); stop.stopped()) return stop;
    const char* names[] = {"USERS.BAK", "LASTREAD.BAK", "COMBINED.BAK",
                           "USERS.BBS", "LASTREAD.BBS", "COMBINED.BBS"};
    restoreInputs_.resize(6);
    for (int i = 0; i < 6; ++i) {
        UpdateStop stop = openInput(names[i], restoreInputs_[static_cast<std::size_t>(i)], true);
        if (stop.stopped()) return stop;
    }
    std::string outOfStep =
        companionCountProblem(*restoreInputs_[0], *restoreInputs_[1], *restoreInputs_[2], ".BAK");
    if (!outOfStep.empty()) return {UpdateStop::Kind::kNotStarted, std::move(outOfStep)};
    previousUsers_ = inputs_[0].second.size / kUserRecordSize;
    currentUsers_ = inputs_[3].second.size / kUserRecordSize;
    return {};
}

UpdateStop UserBaseUpdate::openInputs() {
    if (UpdateStop stop = checkDirectory(); stop.stopped()) return stop;
    const std::array<std::pair<const char*, std::unique_ptr<InputFile>*>, 4> inputs = {{
        {"USERS.BBS", &users_},
        {"LASTREAD.BBS", &lastRead_},
        {"COMBINED.BBS", &combined_},
        {"CONFIG.RA", &config_},
    }};
    for (const auto& [name, into] : inputs) {
        UpdateStop stop = openInput(name, *into, false);
        if (stop.stopped()) return stop;
    }
    DirectoryRead directory = readDisplayFileDirectory(*config_);
    config_.reset();
    if (!directory.status.ok()) {
        return {UpdateStop::Kind::kNotStarted,
                "Unable to read CONFIG.RA: " + directory.status.text()};
    }
    directory_ = directory.text;
    // Companions out of step (a swap cut short between two pairs leaves them so) stop the run
    // before the .BAK files, which may hold the other half of a generation, are opened.
    std::string outOfStep = companionCountProblem(*users_, *lastRead_, *combined_);
    if (!outOfStep.empty()) return {UpdateStop::Kind::kNotStarted, std::move(outOfStep)};
    return {};
}

UpdateStop UserBaseUpdate::abandon(std::string problem) {
    // Closed first: Windows cannot delete a file that is open.
    for (Output& output : outputs_) {
        output.file.reset();
        if (output.created) (void)fs_.deleteFile(output.path);
    }
    outputs_.clear();
    return {UpdateStop::Kind::kNotStarted, std::move(problem)};
}

UpdateStop UserBaseUpdate::openOutputs(const std::vector<OutputSpec>& reports) {
    std::vector<OutputSpec> all = {{"USERS.BAK", "USERS.BAK", OutputMode::kBinary},
                                   {"LASTREAD.BAK", "LASTREAD.BAK", OutputMode::kBinary},
                                   {"COMBINED.BAK", "COMBINED.BAK", OutputMode::kBinary}};
    all.insert(all.end(), reports.begin(), reports.end());
    for (const OutputSpec& wanted : all) {
        auto opened = fs_.openForWriting(wanted.path, wanted.mode);
        if (!opened.file)
            return abandon("Unable to open " + wanted.name + ": " + opened.status.text());
        Output output{wanted.name, wanted.path, std::move(opened.file), {}, opened.created};
        Status described = output.file->describe(output.info);
        outputs_.push_back(std::move(output));
        if (!described.ok())
            return abandon("Unable to open " + wanted.name + ": " + described.text());
        // Truncating a file that is also an input, or writing two outputs into one file,
        // would destroy the very records the run is reading.
        const Output& mine = outputs_.back();
        const std::string* same = nullptr;
        for (const auto& [name, info] : inputs_)
            if (!same && sameFile(info, mine.info)) same = &name;
        for (std::size_t i = 0; !same && i + 1 < outputs_.size(); ++i)
            if (sameFile(outputs_[i].info, mine.info)) same = &outputs_[i].name;
        if (same)
            return abandon("Unable to open " + wanted.name + ": it is the same file as " + *same);
    }
    // Everything is open: only now may the previous contents go.
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
        Output& output = outputs_[i];
        if (!output.info.regular) continue;  // a device such as /dev/full is written as it is
        Status s = output.file->truncate();
        // The BBS, which may run as another user, must still be able to write its own files.
        if (s.ok() && i < 3) s = output.file->adoptOwnerAndMode(inputs_[i].second);
        if (!s.ok()) return abandon("Unable to write " + output.name + ": " + s.text());
    }
    return {};
}

UserBaseStreams UserBaseUpdate::takeRecordStreams() {
    UserBaseStreams streams;
    streams.users = std::move(users_);
    streams.lastRead = std::move(lastRead_);
    streams.combined = std::move(combined_);
    streams.usersBackup = std::move(outputs_.at(0).file);
    streams.lastReadBackup = std::move(outputs_.at(1).file);
    streams.combinedBackup = std::move(outputs_.at(2).file);
    return streams;
}

UserBaseStreams UserBaseUpdate::takeInputStreams() {
    UserBaseStreams streams;
    streams.users = std::move(users_);
    streams.lastRead = std::move(lastRead_);
    streams.combined = std::move(combined_);
    return streams;
}

std::unique_ptr<OutputFile> UserBaseUpdate::takeReport(std::size_t index) {
    return std::move(outputs_.at(3 + index).file);
}

SwapOutcome UserBaseUpdate::commit(const std::function<void()>& holdStops) {
    users_.reset();
    lastRead_.reset();
    combined_.reset();
    restoreInputs_.clear();
    holdStops();
    return swapUserBase(fs_);
}

}  // namespace quill
