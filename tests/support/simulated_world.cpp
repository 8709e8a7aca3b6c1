// The simulated world's steps: the nights, the restores, the faults armed, the BBS's days.

#include "support/simulated_world.h"

namespace quill::testing::simulation {

World::World(const Board& board) : board_(board) {
    if (board.windows) fs_.actAsWindows();
    if (board.linking) fs_.renameByLinking();
    std::vector<UserProfile> users;
    UserProfile anchor = user("Anchor", "10-31-90", 60, 40, 8);
    anchor.attribute = 0x10;
    users.push_back(anchor);
    for (int i = 1; i < board.users; ++i) {
        char name[16], date[16];
        std::snprintf(name, sizeof name, "U%d", i);
        std::snprintf(date, sizeof date, "10-%02d-90", 1 + (i * 7) % 28);
        users.push_back(user(name, date, 1 + (i * 37) % 100, (i * 13) % 90, (i * 5) % 30));
    }
    const UserBaseImage base = makeUserBase(users);
    layOutBoard(fs_, base);
    live_ = base;
}

// Runs a step; empty when every invariant held, else what broke.
std::string World::run(const Step& s) {
    using K = Step::Kind;
    // A swap a stop left is settled by the program's next run, as the dry run just before
    // it foretells.
    if (s.kind == K::kNight || s.kind == K::kRestore || s.kind == K::kRestoreKept) {
        if (std::string broken = settle(); !broken.empty()) return broken;
    }
    switch (s.kind) {
        case K::kNight:
            if (s.nextDay) ++day_;
            aDayOfTheBbs();
            return night(s);
        case K::kRestore:
        case K::kRestoreKept:
            return restore(s);
        case K::kBbsWrite: {
            // The BBS is not run over a board whose swap is under way.
            if (!settled()) return "";
            const std::string mark = "W" + std::to_string(++marks_);
            // Written and synced, as the BBS's own writes are before it closes a caller's
            // session: a power cut is not to take them back.
            fs_.writeAt(kRecordFiles[1].live, kMarkOffset, mark);
            fs_.writeAt(kRecordFiles[0].live, 60, mark.substr(mark.size() - 1));
            for (std::size_t i = 0; i < 2; ++i)
                (void)fs_.syncFile(kRecordFiles[i].live);
            mark_ = mark;
            live_ = live();
            // A swap a power cut took back before it began: the next run starts from
            // the files as the BBS left them.
            if (pending_) pending_->before = live_;
            return "";
        }
        case K::kCopy:
            // A board copied to a new disk, or brought back from a backup, is whole there
            // before the BBS or the program runs on it.
            fs_ = fs_.clone(true);
            fs_.syncEverything();
            return checkHistory("after the copy");
        case K::kRemount:
            fs_.setDevice(++device_);
            return checkHistory("after the remount");
        case K::kPowerCut:
            fs_.powerCut(fs_.pendingOperations() * s.kept / 1000);
            traceBoard("after the power cut", fs_);
            return checkHistory("after the power cut");
    }
    return "";
}

// At the end: a clean night settles whatever is left, and the history must hold.
std::string World::finish() {
    if (halted_) return "";
    std::string broken = settle();
    if (!broken.empty()) return broken;
    Step last;
    ++day_;
    return night(last);
}

ClockReading World::today() const {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    ClockReading r{1990, 11, 1, 3, 0, 0, 4};
    for (int d = 0; d < day_; ++d) {
        if (++r.day > kDays[r.month - 1]) {
            r.day = 1;
            if (++r.month > 12) {
                r.month = 1;
                ++r.year;
            }
        }
    }
    return r;
}

Outcome World::runOn(FileSystem& fs, const std::vector<std::string>& words) {
    ScreenConsole screen;
    FixedClock clock(today());
    Platform platform{fs, screen, clock};
    std::vector<std::string_view> arguments = {"quillmeter"};
    arguments.insert(arguments.end(), words.begin(), words.end());
    Outcome o;
    o.status = runMaintenance(arguments, platform);
    o.out = screen.out();
    o.err = screen.err();
    if (std::getenv("QUILL_SIMULATION_TRACE")) {
        std::string line;
        for (const std::string& w : words)
            line += " " + w;
        std::fprintf(stderr, "run%s: %d%s\n", line.c_str(), o.status, o.err.c_str());
        if (auto* copy = dynamic_cast<MemoryFileSystem*>(&fs)) traceBoard("after it", *copy);
    }
    return o;
}

// Traced, every file of the board with its size and digest, and every record in full.
void World::traceBoard(const char* when, const MemoryFileSystem& fs) {
    if (!std::getenv("QUILL_SIMULATION_TRACE")) return;
    std::fprintf(stderr, "  the board %s:\n", when);
    for (const std::string& name : fs.fileNames()) {
        const std::string bytes = *fs.contents(name);
        std::fprintf(stderr, "    %-36s %8zu %016llx\n", name.c_str(), bytes.size(),
                     static_cast<unsigned long long>(digestOf(bytes)));
        const std::size_t at = name.rfind(kGenerationRecord);
        if (at != std::string::npos &&
            at + std::string_view(kGenerationRecord).size() == name.size())
            std::fprintf(stderr, "%s", bytes.c_str());
    }
}

UserBaseImage World::liveOf(const MemoryFileSystem& fs) const {
    auto get = [&fs](const char* name) { return fs.contents(name).value_or(""); };
    return {get(kRecordFiles[0].live), get(kRecordFiles[1].live), get(kRecordFiles[2].live)};
}

// Neither a journal nor MAINT.TMP: no swap is under way.
bool World::settled() const {
    if (fs_.exists(kSwapTemporary)) return false;
    const auto record = fs_.contents(kGenerationRecord);
    if (!record) return true;
    const auto parsed = parseGenerationRecord(*record);
    return !parsed || parsed->state != GenerationRecord::State::kSwapUnderWay;
}

// Callers use the board between two nights: every night begins from a generation of its
// own, so that no two the model holds are alike.
void World::aDayOfTheBbs() {
    if (!settled() || board_.users == 0) return;
    const std::string day = std::to_string(++days_);
    fs_.writeAt(kRecordFiles[0].live, 61, day);
    (void)fs_.syncFile(kRecordFiles[0].live);
    live_ = live();
    // Settled, a foretold end can only be that nothing was swapped: the night starts from
    // the files as the callers left them.
    if (foretold_) foretold_->live = live_;
}

// Sets up `faulty` for the step's fault and the BBS's write, by the calls a run of the
// step makes on a copy.
void World::arm(const Step& s, FaultyFileSystem& faulty, const std::vector<std::string>& words) {
    MemoryFileSystem copy = fs_.clone();
    FaultyFileSystem counting(copy);
    (void)runOn(counting, words);
    const long calls = std::max<long>(counting.callCount(), 1);
    const long looks = std::max<long>(counting.lookCount(), 1);
    const long at = calls * s.at / 1000, look = looks * s.at / 1000;
    switch (s.fault) {
        case Step::Fault::kNone:
            break;
        case Step::Fault::kCall:
            faulty.failCall(at, s.error);
            break;
        case Step::Fault::kLook:
            faulty.failLook(look, EIO);
            break;
        case Step::Fault::kStop:
            faulty.failFrom(at, EIO);
            break;
        case Step::Fault::kLock:
            if (s.error == EIO) {
                fs_.failLock(EIO);
            } else {
                fs_.holdDirectoryLockElsewhere();
            }
            break;
    }
    inRun_ = InRunWrite();
    if (s.callerWrites && board_.users > 0) {
        const std::string mark = "R" + std::to_string(++marks_);
        auto held = std::make_shared<std::shared_ptr<MemoryFileSystem::Node>>();
        faulty.beforeCall(calls * s.opens / 1000,
                          [this, held] { *held = fs_.fileAt(kRecordFiles[1].live); });
        faulty.beforeCall(calls * s.opens / 1000 + s.writes, [this, held, mark] {
            if (!*held) *held = fs_.fileAt(kRecordFiles[1].live);
            if (!*held) return;
            fs_.writeInto(*held, kMarkOffset, mark);
            (*held)->durable = (*held)->data;
            mark_ = mark;
            markLive_ = true;
            inRun_ = {true, mark};
        });
    }
}

std::string World::night(const Step& s) {
    if (halted_) return "";
    std::vector<std::string> words = kPolicies[static_cast<std::size_t>(s.policy)];
    words.push_back("--keep=" + std::to_string(s.keep));
    // What the dry run says of a clean board, the night must do.
    MemoryFileSystem copy = fs_.clone();
    const Outcome dry = runOn(copy, {"--dry-run", "Ram3"});
    const bool wasClean = !foretold_;
    const UserBaseImage before = startOfStep();
    // A run that begins by recovering a swap makes renames no window check covers: the BBS
    // is not run then (a known gap, left open).
    Step armed = s;
    if (!wasClean || s.fault == Step::Fault::kLock) armed.callerWrites = false;
    Outcome o;
    if (auto end = runFaulted(armed, words, o)) return *end;
    if (o.status != kExitDone && o.status != kExitNotSwapped && o.status != kExitSwapFailed)
        return "exit " + std::to_string(o.status);
    const bool clean = s.fault == Step::Fault::kNone && !armed.callerWrites;
    if (clean && wasClean && dry.status == kExitDone && o.status != kExitDone)
        return "the dry run foretold a completed night, the run ended " + std::to_string(o.status) +
               ": " + o.err;
    if (clean && o.status != kExitDone)
        return "a night without a fault ended " + std::to_string(o.status) + ": " + o.err;
    // A caller wrote to a new file while it was live, and a failed rename then took the
    // swap back: the write is kept where it is, and the sysop told.
    if (o.err.find("was written to while it was live during the swap") != std::string::npos) {
        if (!inRun_.wrote) return "a write while the swap was live, but the BBS made none";
        const auto kept = fs_.contents(kRecordFiles[1].backup);
        if (!kept || kept->compare(kMarkOffset, inRun_.mark.size(), inRun_.mark) != 0)
            return "the write said to be kept in LASTREAD.BAK is not there";
        halted_ = true;
        return "";
    }
    if (!settled()) {
        // A night that stopped before its own journal, where the power cut took back the
        // record an earlier restore wrote over its journal: that restore is the swap under
        // way, one the model already counted.
        const auto journal = parseGenerationRecord(fs_.contents(kGenerationRecord).value_or(""));
        if (journal && journal->mode == SwapMode::kRestore) {
            pending_ = Pending{live_, live_, false, "", dateOf(live_), true};
            return "";
        }
        pending_ = Pending{before, std::nullopt, inRun_.wrote, inRun_.mark, dateOf(before)};
        return "";
    }
    const UserBaseImage now = live();
    if (!whole(now)) return "the live files are not one generation";
    if (o.status == kExitDone) {
        pushDisplaced(displacedOf(before, inRun_.wrote, inRun_.mark), dateOf(before));
        // --keep removes folders only once the record of the swap is written.
        if (o.err.find("the next run records it") == std::string::npos)
            trimDisplaced(static_cast<std::size_t>(s.keep));
        restored_.reset();
    } else if (now.users != before.users) {
        return "a night that swapped nothing (exit " + std::to_string(o.status) +
               ") changed USERS.BBS";
    }
    live_ = now;
    if (markLive_ && !mark_.empty() && now.lastRead.compare(kMarkOffset, mark_.size(), mark_) != 0)
        return "the caller's write " + mark_ + " is not in the live LASTREAD.BBS (exit " +
               std::to_string(o.status) + ")";
    return checkHistory("after the night");
}

// Runs `words` with the step's fault and the BBS's write armed, then its power cut and
// the recovery it foretold; what the step ends with where it ends there (its lock
// refused, the recovery not made, or an invariant broken), else nothing, `o` the outcome.
std::optional<std::string> World::runFaulted(const Step& armed,
                                             const std::vector<std::string>& words, Outcome& o) {
    FaultyFileSystem faulty(fs_);
    const Files untouched = files();
    arm(armed, faulty, words);
    o = runOn(faulty, words);
    traceBoard("after the run", fs_);
    if (armed.fault == Step::Fault::kLock) return lockedOut(o, untouched);
    if (armed.fault == Step::Fault::kStop)
        fs_.powerCut(fs_.pendingOperations() * armed.kept / 1000);
    std::string broken;
    if (!recovered(o, broken)) return std::string();
    if (!broken.empty()) return broken;
    return std::nullopt;
}

// A run whose lock failed, or was held by another run, must stop before anything, an
// interrupted swap's recovery included, and change nothing.
std::string World::lockedOut(const Outcome& o, const Files& untouched) {
    fs_.failLock(0);
    fs_.holdDirectoryLockElsewhere(false);
    if (foretold_) {
        pending_ = foretold_->pending;
        foretold_.reset();
    }
    if (o.status != kExitNotSwapped)
        return "a run without its lock ended " + std::to_string(o.status);
    if (files() != untouched) return "a run without its lock changed the board";
    return "";
}

std::string World::restore(const Step& s) {
    if (halted_) return "";
    // A restore that finds one cut short finishes that one, and stops there.
    const bool finishing = foretold_ && foretold_->finishesRestore;
    std::optional<UserBaseImage> target;
    std::vector<std::string> words = {"--restore"};
    if (!displaced_.empty() && !finishing) {
        const std::size_t newest = displaced_.size() - 1;
        const std::size_t which =
            s.kind == Step::Kind::kRestoreKept ? std::min<std::size_t>(s.which, newest) : 0;
        target = displaced_[newest - which];
        const std::string folder = which == 0 ? "" : folderOf(*target);
        if (!folder.empty()) words = {"--restore=" + folder};
        if (which != 0 && folder.empty()) target = displaced_[newest];
    }
    // A recovery foretold makes the generation after it the newest kept.
    if (foretold_ && !finishing && (foretold_->end == Foretold::End::kRecorded)) {
        target = foretold_->pending.before;
        words = {"--restore"};
    }
    const UserBaseImage before = startOfStep();
    Outcome o;
    if (auto end = runFaulted(s, words, o)) return *end;
    if (finishing) {
        if (s.fault == Step::Fault::kNone && o.status != kExitDone)
            return "a restore that finished one cut short ended " + std::to_string(o.status);
        if (settled() && !same(live(), live_))
            return "the finished restore left another generation";
        return checkHistory("after the restore was finished");
    }
    if (!target) {
        return o.status == kExitNotSwapped
                   ? checkHistory("after a restore of nothing")
                   : "a restore with nothing kept ended " + std::to_string(o.status);
    }
    if (s.fault == Step::Fault::kNone && o.status != kExitDone)
        return words[0] + " without a fault ended " + std::to_string(o.status) + ": " + o.err;
    if (!settled()) {
        pending_ = Pending{before, target, false, "", dateOf(before)};
        return "";
    }
    const UserBaseImage now = live();
    if (!whole(now)) return "the live files are not one generation";
    if (o.status == kExitDone) {
        if (!same(now, *target)) return words[0] + " brought back another generation";
        const std::string date = dateOf(before);
        restored_ = Restored{*target, eraseDisplaced(*target)};
        pushDisplaced(before, date);
        markLive_ = false;
    } else if (!same(now, before)) {
        return words[0] + " that restored nothing (exit " + std::to_string(o.status) +
               ") changed the live files";
    }
    live_ = now;
    return checkHistory("after the restore");
}

}  // namespace quill::testing::simulation
