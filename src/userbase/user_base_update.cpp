#include "userbase/user_base_update.h"

#include <algorithm>
#include <string_view>

namespace quill {
namespace {

constexpr std::size_t kRecordMost = 8192;  // far more than any record this program writes

const char* const kRecordLost = "; --restore will refuse until the next completed run";
const char* const kSymbolicLink =
    ": a symbolic link (the swap renames links, not the files they name)";
// Room kept for QUILLM.GEN, written beside the .BAK files: a block of any file system.
constexpr std::uint64_t kRecordRoom = 4096;

// `name` spelt as `like` is: the base name as `like` has it, and each letter of the extension
// in the case of the letter of `like`'s extension at its place (or its last).
std::string spelledLike(const std::string& like, const std::string& name) {
    const auto likeDot = like.rfind('.'), nameDot = name.rfind('.');
    if (likeDot == std::string::npos || nameDot == std::string::npos) return name;
    const std::string likeExtension = like.substr(likeDot + 1);
    std::string extension = name.substr(nameDot + 1);
    for (std::size_t i = 0; i < extension.size() && !likeExtension.empty(); ++i) {
        const char model = likeExtension[std::min(i, likeExtension.size() - 1)];
        char& c = extension[i];
        if (model >= 'a' && model <= 'z' && c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (model >= 'A' && model <= 'Z' && c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return like.substr(0, likeDot + 1) + extension;
}

std::string kilobytes(std::uint64_t bytes, bool roundUp) {
    return std::to_string(roundUp ? (bytes + 1023) / 1024 : bytes / 1024) + " KB";
}

// Two entries DOS would see as one name.
UpdateStop caseClash(const std::string& name, const FoundName& found) {
    return UpdateStop::notStarted("Unable to open " + name + ": " + found.clash +
                                  " differ only in case");
}

const char* const kNotWhereLeft =
    "Unable to start: an earlier swap did not complete and its files are not where it left "
    "them; see RECOVERING FROM AN INTERRUPTED SWAP in the manual";

UpdateStop unfinished(std::vector<std::string> problems) {
    return {UpdateStop::Kind::kUnfinishedSwap, std::move(problems)};
}

// Where the swap of one pair had come, as the names show it. The swap goes forward through
// these states in order, and its undo back through them.
enum class PairState {
    kUntouched,  // X.BBS the live file, X.BAK the backup: before the first rename
    kLiveAside,  // the live file under MAINT.TMP, X.BAK the backup
    kBackupIn,   // the backup under X.BBS, the live file under MAINT.TMP
    kDone,       // X.BBS the backup, X.BAK the live file: the pair is swapped
    kElsewhere,  // none of these: moved or replaced since
};

}  // namespace

// --- the stages ---

const DirectoryText& InputsOpen::displayDirectory() const {
    return update_->directory_;
}

std::uint64_t InputsOpen::users() const {
    return update_->liveOpened_[0].size / kUserRecordSize;
}

UserBaseStreams InputsOpen::inputStreams() const {
    UserBaseStreams streams;
    for (std::size_t i = 0; i < 3; ++i)
        streams.inputs[i] = update_->live_[i].get();
    return streams;
}

Staged<OutputsOpen> InputsOpen::openOutputs(const std::vector<OutputSpec>& reports) && {
    return update_->openOutputs(reports);
}

UserBaseStreams OutputsOpen::streams() const {
    UserBaseStreams streams;
    for (std::size_t i = 0; i < 3; ++i) {
        streams.inputs[i] = update_->live_[i].get();
        streams.backups[i] = update_->streams_[i].get();
    }
    return streams;
}

OutputStream& OutputsOpen::report(std::size_t index) const {
    return *update_->streams_.at(3 + index);
}

Staged<Written> OutputsOpen::finish() && {
    return update_->finishOutputs();
}

CommitOutcome Written::commit(const std::function<void()>& holdStops) && {
    return update_->commit(SwapMode::kNightlyRun, holdStops);
}

std::uint64_t RestoreReady::previousUsers() const {
    return update_->previousUsers_;
}

std::uint64_t RestoreReady::currentUsers() const {
    return update_->currentUsers_;
}

CommitOutcome RestoreReady::commit(const std::function<void()>& holdStops) && {
    return update_->commit(SwapMode::kRestore, holdStops);
}

// --- the update ---

UserBaseUpdate::UserBaseUpdate(FileSystem& fs, const ClockReading& now)
    : fs_(fs), today_(isoDate(now.year, now.month, now.day)), names_(UserBaseNames::asWritten()) {}

UserBaseUpdate::~UserBaseUpdate() = default;

UpdateStop UserBaseUpdate::openInput(const std::string& name, const std::string& path,
                                     std::unique_ptr<InputFile>& into, bool distinct,
                                     bool recordFile) {
    FileInfo entry;
    if (recordFile && fs_.lookUp(path, entry).ok() && entry.symbolicLink)
        return UpdateStop::notStarted("Unable to open " + name + kSymbolicLink);
    auto opened = fs_.openForReading(path);
    if (!opened.file)
        return UpdateStop::notStarted("Unable to open " + name + ": " + opened.status.text());
    FileInfo info;
    Status described = opened.file->describe(info);
    if (!described.ok())
        return UpdateStop::notStarted("Unable to open " + name + ": " + described.text());
    // A pipe would hang a run under cron, a device never end, a directory fail mid-run.
    if (!info.regular)
        return UpdateStop::notStarted("Unable to open " + name + ": not a regular file");
    if (distinct) {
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

UpdateStop UserBaseUpdate::readRecord(std::optional<GenerationRecord>& record) {
    record.reset();
    if (!fs_.hasEntry(names_.record)) return {};
    auto opened = fs_.openForReading(names_.record);
    if (!opened.file)
        return UpdateStop::notStarted(std::string("Unable to open ") + kGenerationRecord + ": " +
                                      opened.status.text());
    std::string text(kRecordMost + 1, '\0');
    ReadResult r = opened.file->read(text.data(), text.size());
    if (!r.status.ok())
        return UpdateStop::notStarted(std::string("Unable to read ") + kGenerationRecord + ": " +
                                      r.status.text());
    // Anything larger is no record of ours.
    if (r.count <= kRecordMost)
        record = parseGenerationRecord(std::string_view(text).substr(0, r.count));
    return {};
}

std::string UserBaseUpdate::createdName(const char* name) const {
    return lowerCaseBoard_ ? lowerAscii(name) : std::string(name);
}

UpdateStop UserBaseUpdate::resolveNames() {
    auto find = [this](const char* name, std::string& into, bool created) {
        const FoundName found = fs_.findName(name);
        if (!found.clash.empty()) return caseClash(name, found);
        into = found.found || !created ? found.path : createdName(name);
        return UpdateStop();
    };
    for (std::size_t i = 0; i < 3; ++i)
        if (UpdateStop stop = find(kRecordFiles[i].live, names_.live[i], false); stop.stopped())
            return stop;
    lowerCaseBoard_ = names_.live[0] == lowerAscii(kRecordFiles[0].live);
    for (std::size_t i = 0; i < 3; ++i) {
        if (UpdateStop stop = find(kRecordFiles[i].backup, names_.backup[i], false); stop.stopped())
            return stop;
        // The .BAK of users.bbs is users.bak.
        if (!fs_.hasEntry(names_.backup[i]))
            names_.backup[i] = spelledLike(names_.live[i], kRecordFiles[i].backup);
    }
    if (UpdateStop stop = find(kSwapTemporary, names_.temporary, true); stop.stopped()) return stop;
    if (UpdateStop stop = find(kGenerationRecord, names_.record, true); stop.stopped()) return stop;
    return find(kConfiguration, configPath_, false);
}

std::string UserBaseUpdate::reportPath(const OutputSpec& report, UpdateStop& clash) const {
    const FoundName found = fs_.findName(report.path);
    if (!found.clash.empty()) {
        clash = caseClash(report.name, found);
        return report.path;
    }
    // A new file beside USERS.BBS takes its case; one in another directory keeps its name.
    const bool here = report.path.find_first_of("/\\") == std::string::npos;
    return !found.found && here ? createdName(report.path.c_str()) : found.path;
}

UpdateStop UserBaseUpdate::begin(bool preview, bool checkClock) {
    // Two runs at once would write the same .BAK files and race through the same renames. A
    // directory that cannot be locked at all (some network shares) must not stop the nightly
    // job, so only a lock held by another process stops it.
    if (fs_.lockDirectory() == DirectoryLock::kHeldElsewhere)
        return UpdateStop::notStarted(
            "Unable to start: another run of quillmeter is using this directory");
    if (UpdateStop stop = resolveNames(); stop.stopped()) return stop;
    std::optional<GenerationRecord> record;
    if (UpdateStop stop = readRecord(record); stop.stopped()) return stop;
    if (record && record->state == GenerationRecord::State::kSwapUnderWay) {
        if (preview)
            return UpdateStop::notStarted(
                "Unable to preview: an earlier swap did not complete; the next run undoes it "
                "first");
        if (UpdateStop stop = recover(*record); stop.stopped()) return stop;
    } else {
        record_ = record;
    }
    // Without a journal nobody knows which files a stopped swap moved: the .BAK files may hold
    // the only copy of a generation until the sysop has finished or undone it by hand.
    if (fs_.hasEntry(names_.temporary))
        return unfinished(
            {"Unable to start: MAINT.TMP exists, left by a swap that did not complete"});
    // A machine whose clock lost its date (a dead CMOS battery reads 1980) would delete every
    // user for inactivity.
    if (checkClock && record_) {
        const auto today = dayCountOf(today_);
        const auto last = dayCountOf(record_->swapDate);
        if (!today || (last && *today < *last - 1))
            return UpdateStop::notStarted("Unable to start: the clock reads " + today_ +
                                          ", before the last run on " + record_->swapDate +
                                          "; set the date and run again");
    }
    return {};
}

UpdateStop UserBaseUpdate::recover(const GenerationRecord& journal) {
    FileInfo temporary;
    const bool temporaryThere = fs_.lookUp(names_.temporary, temporary).ok();
    std::array<PairState, 3> states{};
    bool changed = false;  // a file of the swap written to since the journal
    bool halfway = false;  // a pair with its live file under MAINT.TMP
    for (std::size_t i = 0; i < 3; ++i) {
        // 'L' the pair's live file, 'B' its backup, '-' no entry, '?' another file.
        auto holds = [&](bool there, const FileInfo& info) {
            if (!there) return '-';
            if (journal.lives[i].isFile(info)) {
                changed = changed || !journal.lives[i].unchangedIn(info);
                return 'L';
            }
            if (journal.backups[i].isFile(info)) {
                changed = changed || !journal.backups[i].unchangedIn(info);
                return 'B';
            }
            return '?';
        };
        FileInfo live, backup;
        const bool liveThere = fs_.lookUp(names_.live[i], live).ok();
        const bool backupThere = fs_.lookUp(names_.backup[i], backup).ok();
        const char l = holds(liveThere, live), b = holds(backupThere, backup);
        const char t = holds(temporaryThere, temporary);
        if (l == 'L' && b == 'B') {
            states[i] = PairState::kUntouched;
        } else if (l == '-' && b == 'B' && t == 'L') {
            states[i] = PairState::kLiveAside;
        } else if (l == 'B' && b == '-' && t == 'L') {
            states[i] = PairState::kBackupIn;
        } else if (l == 'B' && b == 'L') {
            states[i] = PairState::kDone;
        } else {
            states[i] = PairState::kElsewhere;
        }
        halfway =
            halfway || states[i] == PairState::kLiveAside || states[i] == PairState::kBackupIn;
    }

    if (states[0] == PairState::kDone && states[1] == PairState::kDone &&
        states[2] == PairState::kDone) {
        // The swap completed and only its record is missing. The BBS may have used the new
        // files since, so they are left as they are.
        recordPreviousGeneration(journal.swapDate, journal.lives, notices_);
        return {};
    }

    // Some step of the swap (or of its undo) leaves exactly this: the pairs before one are
    // swapped, the pairs after it untouched, and MAINT.TMP holds nothing but that pair's file.
    std::size_t first = 0;
    while (first < 3 && states[first] == PairState::kDone)
        ++first;
    bool inOrder = states[first] != PairState::kElsewhere && (halfway || !temporaryThere);
    for (std::size_t i = first + 1; i < 3; ++i)
        inOrder = inOrder && states[i] == PairState::kUntouched;
    bool untouched = true;
    for (PairState s : states)
        untouched = untouched && s == PairState::kUntouched;
    // Putting back a file the BBS has written to since would throw its updates away; with
    // every pair untouched nothing is put back.
    if (!inOrder || (changed && !untouched)) return unfinished({kNotWhereLeft});

    for (std::size_t n = 3; n-- > 0;) {
        const RecordFilePair& pair = kRecordFiles[n];
        struct Undo {
            const std::string &from, &to;
            const char *fromName, *toName;
        };
        const Undo backupAside{names_.backup[n], names_.temporary, pair.backup, kSwapTemporary};
        const Undo liveBack{names_.live[n], names_.backup[n], pair.live, pair.backup};
        const Undo temporaryBack{names_.temporary, names_.live[n], kSwapTemporary, pair.live};
        std::vector<const Undo*> steps;
        if (states[n] == PairState::kDone) steps = {&backupAside, &liveBack, &temporaryBack};
        if (states[n] == PairState::kBackupIn) steps = {&liveBack, &temporaryBack};
        if (states[n] == PairState::kLiveAside) steps = {&temporaryBack};
        for (const Undo* step : steps) {
            Status s = fs_.renameNoReplace(step->from, step->to);
            if (!s.ok())
                return unfinished({renameProblem(step->fromName, step->toName, s),
                                   "Unable to start: an earlier swap did not complete and "
                                   "undoing it failed; see RECOVERING FROM AN INTERRUPTED SWAP "
                                   "in the manual"});
        }
    }
    if (Status s = fs_.syncDirectory("."); !s.ok())
        return unfinished({"Unable to sync the directory: " + s.text()});
    recordAsBefore(journal, notices_);
    notices_.push_back(
        "An earlier swap did not complete; every rename it made was undone: USERS.BBS, "
        "LASTREAD.BBS and COMBINED.BBS are as they were before it");
    return {};
}

void UserBaseUpdate::recordPreviousGeneration(std::string date,
                                              const std::array<FileIdentity, 3>& backups,
                                              std::vector<std::string>& lines) {
    GenerationRecord record;
    record.state = GenerationRecord::State::kPreviousGeneration;
    record.swapDate = std::move(date);
    record.backups = backups;
    record_ = record;
    if (Status s = writeRecord(record); !s.ok()) {
        record_.reset();
        lines.push_back(std::string("Unable to write ") + kGenerationRecord + ": " + s.text() +
                        kRecordLost);
    }
}

void UserBaseUpdate::recordAsBefore(const GenerationRecord& journal,
                                    std::vector<std::string>& lines) {
    // A restore's swap undone leaves the previous generation it had put back; a nightly run's
    // leaves an unapplied rewrite in the .BAK files, which is no generation.
    if (journal.undoneIsPrevious) {
        recordPreviousGeneration(journal.undoDate, journal.backups, lines);
    } else {
        record_.reset();
        (void)removeRecord();  // should it stay, the next run finds nothing left to undo
    }
}

std::array<std::uint64_t, 3> UserBaseUpdate::trailingBytes() const {
    std::array<std::uint64_t, 3> rest{};
    for (std::size_t i = 0; i < 3; ++i)
        rest[i] = liveOpened_[i].size % kRecordFiles[i].recordSize;
    return rest;
}

Status UserBaseUpdate::writeRecord(const GenerationRecord& record) {
    Status s;
    {
        auto opened = fs_.openForWriting(names_.record, OutputMode::kBinary);
        if (!opened.file) return opened.status;
        s = opened.file->truncate();
        FileInfo users;
        if (s.ok() && opened.created && fs_.lookUp(names_.live[0], users).ok())
            s = opened.file->adoptOwner(users);
        if (s.ok()) s = opened.file->write(formatGenerationRecord(record));
        if (s.ok()) s = opened.file->sync();
        Status closed = opened.file->close();
        if (s.ok()) s = std::move(closed);
    }
    if (s.ok()) s = fs_.syncDirectory(".");
    if (!s.ok()) (void)removeRecord();
    return s;
}

Status UserBaseUpdate::removeRecord() {
    if (!fs_.hasEntry(names_.record)) return Status();
    Status s = fs_.deleteFile(names_.record);
    if (s.ok()) s = fs_.syncDirectory(".");
    return s;
}

Staged<InputsOpen> UserBaseUpdate::openInputs(bool preview) {
    if (UpdateStop stop = begin(preview, true); stop.stopped()) return stop;
    for (std::size_t i = 0; i < 3; ++i) {
        UpdateStop stop = openInput(kRecordFiles[i].live, names_.live[i], live_[i], false, true);
        if (stop.stopped()) return stop;
        liveOpened_[i] = inputs_.back().second;
    }
    if (UpdateStop stop = openInput(kConfiguration, configPath_, config_, false, false);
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
    return InputsOpen(*this);
}

Staged<RestoreReady> UserBaseUpdate::openForRestore(bool preview) {
    if (UpdateStop stop = begin(preview, false); stop.stopped()) return stop;
    for (std::size_t i = 0; i < 3; ++i) {
        UpdateStop stop =
            openInput(kRecordFiles[i].backup, names_.backup[i], backupInputs_[i], true, true);
        if (stop.stopped()) return stop;
    }
    for (std::size_t i = 0; i < 3; ++i) {
        UpdateStop stop = openInput(kRecordFiles[i].live, names_.live[i], live_[i], true, true);
        if (stop.stopped()) return stop;
        liveOpened_[i] = inputs_.back().second;
    }
    // Only what a completed swap left is a generation: after a run that stopped part-way the
    // .BAK files hold an unfinished rewrite, after one rolled back a rewrite never applied.
    if (!record_)
        return UpdateStop::notStarted(
            "Unable to restore: no record that the .BAK files hold the user base from before a "
            "completed run (QUILLM.GEN)");
    for (std::size_t i = 0; i < 3; ++i) {
        if (!record_->backups[i].unchangedIn(inputs_[i].second))
            return UpdateStop::notStarted(std::string("Unable to restore: ") +
                                          kRecordFiles[i].backup +
                                          " has changed since the run that left it");
    }
    std::string outOfStep = companionCountProblem(
        {backupInputs_[0].get(), backupInputs_[1].get(), backupInputs_[2].get()}, ".BAK");
    if (!outOfStep.empty()) return UpdateStop::notStarted(std::move(outOfStep));
    previousUsers_ = inputs_[0].second.size / kUserRecordSize;
    currentUsers_ = inputs_[3].second.size / kUserRecordSize;
    if (UpdateStop stop = checkRenamable(); stop.stopped()) return stop;
    return RestoreReady(*this);
}

UpdateStop UserBaseUpdate::abandon(std::string problem) {
    // Closed first: Windows cannot delete a file that is open.
    for (Output& output : outputs_) {
        output.file.reset();
        if (output.created) (void)fs_.deleteFile(output.path);
    }
    outputs_.clear();
    return UpdateStop::notStarted(std::move(problem));
}

UpdateStop UserBaseUpdate::checkRenamable() {
    // Else the run would rewrite the .BAK files, last night's generation, and then fail every
    // rename.
    if (Status s = fs_.checkRenamable(); !s.ok())
        return UpdateStop::notStarted(
            "Unable to start: the swap cannot rename files in this directory: " + s.text());
    return {};
}

UpdateStop UserBaseUpdate::checkFreeSpace() {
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
        if (i == 0) need += static_cast<std::int64_t>(kRecordRoom);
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

Status UserBaseUpdate::replaceLinked(Output& output) {
    output.file.reset();  // Windows cannot remove an open file
    Status s = fs_.deleteFile(output.path);
    if (!s.ok()) return s;
    auto opened = fs_.openForWriting(output.path, OutputMode::kBinary);
    if (!opened.file) return opened.status;
    output.file = std::move(opened.file);
    output.created = opened.created;
    return output.file->describe(output.info);
}

UpdateStop UserBaseUpdate::gatherOutputs(const std::vector<OutputSpec>& reports, bool probe) {
    if (UpdateStop stop = checkRenamable(); stop.stopped()) return stop;
    std::vector<OutputSpec> all;
    for (std::size_t i = 0; i < 3; ++i)
        all.push_back(
            {kRecordFiles[i].backup, names_.backup[i], OutputMode::kBinary, liveOpened_[i].size});
    for (OutputSpec report : reports) {
        UpdateStop clash;
        report.path = reportPath(report, clash);
        if (clash.stopped()) return clash;  // nothing is open yet
        all.push_back(std::move(report));
    }
    for (std::size_t i = 0; i < all.size(); ++i) {
        const OutputSpec& wanted = all[i];
        auto failed = [&](const std::string& why) {
            return abandon("Unable to open " + wanted.name + ": " + why);
        };
        if (i < 3) {
            // The swap renames names: a link would move in place of the file it names, and a
            // .BAK that is a device or a pipe would be renamed into a live name.
            FileInfo entry;
            if (fs_.lookUp(wanted.path, entry).ok()) {
                if (entry.symbolicLink)
                    return abandon("Unable to open " + wanted.name + kSymbolicLink);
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
        for (const auto& [name, info] : inputs_)
            if (!same && sameFile(info, mine.info)) same = &name;
        for (std::size_t k = 0; !same && k + 1 < outputs_.size(); ++k)
            if (outputs_[k].info.regular && outputs_[k].exists &&
                sameFile(outputs_[k].info, mine.info))
                same = &outputs_[k].name;
        if (same) return failed("it is the same file as " + *same);
        // Another name of a .BAK file (cp -al keeps snapshots so) must keep what it holds.
        mine.replace = i < 3 && mine.info.links > 1;
    }
    if (UpdateStop stop = checkFreeSpace(); stop.stopped()) {
        (void)abandon("");
        return stop;
    }
    return {};
}

UpdateStop InputsOpen::previewOutputs(const std::vector<OutputSpec>& reports) const {
    UpdateStop stop = update_->gatherOutputs(reports, true);
    update_->outputs_.clear();
    return stop;
}

std::optional<std::pair<std::uint64_t, std::string>> InputsOpen::previousGeneration() const {
    const auto& record = update_->record_;
    if (!record) return std::nullopt;
    return std::pair{record->backups[0].size / kUserRecordSize, record->swapDate};
}

const UserBaseNames& InputsOpen::names() const {
    return update_->names_;
}

std::vector<std::string> InputsOpen::pathsAsFound(const std::vector<OutputSpec>& reports) const {
    std::vector<std::string> paths;
    for (const OutputSpec& report : reports) {
        UpdateStop clash;  // said by the checks of the outputs
        paths.push_back(update_->reportPath(report, clash));
    }
    return paths;
}

std::array<std::uint64_t, 3> InputsOpen::trailingBytes() const {
    return update_->trailingBytes();
}

Staged<OutputsOpen> UserBaseUpdate::openOutputs(const std::vector<OutputSpec>& reports) {
    if (UpdateStop stop = gatherOutputs(reports, false); stop.stopped()) return stop;
    // Everything is open and checked. From the first truncation on the .BAK files no longer
    // hold the previous generation, so its record goes first.
    if (Status s = removeRecord(); !s.ok())
        return abandon(std::string("Unable to remove ") + kGenerationRecord + ": " + s.text());
    record_.reset();
    const FileInfo& users = liveOpened_[0];
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
        Output& output = outputs_[i];
        if (!output.info.regular) continue;  // a device such as /dev/full is written as it is
        Status s = output.replace ? replaceLinked(output) : output.file->truncate();
        // The BBS, which may run as another user, must still be able to write its own files,
        // and read the bulletins and the log the run creates.
        if (s.ok() && i < 3) s = output.file->adoptOwnerAndMode(liveOpened_[i]);
        if (s.ok() && i < 3) s = output.file->setAccessControl(live_[i]->accessControl());
        if (s.ok() && i >= 3 && output.created) s = output.file->adoptOwner(users);
        if (!s.ok()) return abandon("Unable to write " + output.name + ": " + s.text());
    }
    for (Output& output : outputs_)
        streams_.push_back(std::make_unique<OutputStream>(output.name, std::move(output.file)));
    return OutputsOpen(*this);
}

Staged<Written> UserBaseUpdate::finishOutputs() {
    UpdateStop stop;
    for (std::size_t i = 0; i < streams_.size(); ++i) {
        // A device has nothing to sync, and some refuse to.
        Status s = streams_[i]->finish(outputs_[i].info.regular);
        if (s.ok()) continue;
        stop.kind = UpdateStop::Kind::kNotStarted;
        stop.problems.push_back("Unable to write " + streams_[i]->name() + ": " + s.text());
    }
    // A short .BAK file must never take the place of its .BBS file.
    if (stop.stopped()) return stop;
    return Written(*this);
}

CommitOutcome UserBaseUpdate::commit(SwapMode mode, const std::function<void()>& holdStops) {
    CommitOutcome outcome;
    // Windows cannot rename an open file.
    for (auto& file : live_)
        file.reset();
    for (auto& file : backupInputs_)
        file.reset();
    // The BBS takes no lock: a caller who logged off during the run had his record written
    // to the live file, and the swap would throw that away.
    for (std::size_t i = 0; i < 3; ++i) {
        FileInfo now;
        if (!fs_.lookUp(names_.live[i], now).ok() ||
            !FileIdentity::of(liveOpened_[i]).unchangedIn(now)) {
            outcome.problems.push_back(std::string("Unable to swap: ") + kRecordFiles[i].live +
                                       " was changed by another program during the run; "
                                       "nothing was swapped");
            return outcome;
        }
    }
    holdStops();

    // Data that never reached the disk must not be renamed into place, and the journal must
    // name every file as it is now.
    GenerationRecord journal;
    journal.state = GenerationRecord::State::kSwapUnderWay;
    journal.swapDate = today_;
    journal.mode = mode;
    if (mode == SwapMode::kRestore) {
        journal.undoneIsPrevious = true;
        journal.undoDate = record_->swapDate;
    }
    for (std::size_t i = 0; i < 3; ++i) {
        const std::pair<const std::string*, FileIdentity*> files[] = {
            {&names_.live[i], &journal.lives[i]}, {&names_.backup[i], &journal.backups[i]}};
        for (std::size_t k = 0; k < 2; ++k) {
            const char* name = k == 0 ? kRecordFiles[i].live : kRecordFiles[i].backup;
            FileInfo info;
            Status s = fs_.syncFile(*files[k].first);
            if (s.ok()) s = fs_.lookUp(*files[k].first, info);
            if (!s.ok()) {
                outcome.problems.push_back(std::string("Unable to sync ") + name + ": " + s.text());
                return outcome;
            }
            *files[k].second = FileIdentity::of(info);
        }
    }
    if (Status s = writeRecord(journal); !s.ok()) {
        outcome.problems.push_back(std::string("Unable to write ") + kGenerationRecord + ": " +
                                   s.text());
        return outcome;
    }

    SwapOutcome swap = swapUserBase(fs_, names_);
    outcome.problems = swap.problems;
    outcome.end = CommitOutcome::End::kNotComplete;
    switch (swap.end) {
        case SwapOutcome::End::kComplete: {
            outcome.end = CommitOutcome::End::kComplete;
            // What the reading left out is said, and is still in the .BAK file.
            const auto trailing = trailingBytes();
            for (std::size_t i = 0; mode == SwapMode::kNightlyRun && i < 3; ++i) {
                const RecordFilePair& pair = kRecordFiles[i];
                if (trailing[i] > 0)
                    outcome.problems.push_back(
                        std::string(pair.live) + " ended in " + std::to_string(trailing[i]) +
                        " bytes that were no whole record: they are left out of the new " +
                        pair.live + " and kept in " + pair.backup);
            }
            // The .BAK files now hold what the .BBS names held before the swap.
            recordPreviousGeneration(today_, journal.lives, outcome.problems);
            break;
        }
        case SwapOutcome::End::kUndone: {
            if (Status s = fs_.syncDirectory("."); !s.ok()) {
                outcome.problems.push_back("Unable to sync the directory: " + s.text());
                break;  // the journal stays, for the next run to make sure
            }
            recordAsBefore(journal, outcome.problems);
            break;
        }
        case SwapOutcome::End::kNotDurable:
        case SwapOutcome::End::kStuck:
            // The journal stays: the next run finishes the record or undoes what is left.
            break;
    }
    return outcome;
}

}  // namespace quill
