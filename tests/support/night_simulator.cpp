#include "support/night_simulator.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/run_maintenance.h"
#include "platform/testing/faulty_file_system.h"
#include "platform/testing/fixed_clock.h"
#include "platform/testing/memory_file_system.h"
#include "platform/testing/screen_console.h"
#include "support/generations.h"
#include "support/memory_board.h"
#include "support/user_base_builder.h"
#include "text/digest.h"
#include "userbase/generation_record.h"
#include "userbase/iso_date.h"
#include "userbase/record_files.h"

namespace quill::testing {

std::uint32_t ByteChoices::below(std::uint32_t count) {
    std::uint32_t value = 0;
    for (int i = 0; i < 2 && at_ < size_; ++i)
        value = (value << 8) | data_[at_++];
    return count == 0 ? 0 : value % count;
}

namespace {

const std::vector<std::vector<std::string>> kPolicies = {
    {"Ram3", "Lnor20", "Llow10"},
    {"Ram5", "Lnor30", "Llow15", "FnorD4", "FlowC5", "Log"},
    {"Ram2", "Kil5", "Del30", "Log"},
    {"Pass"},
};
// The one user no policy above deletes (level 60, spared by its attribute): the BBS's writes
// go into its LASTREAD.BBS record, which every rewrite carries as it is.
constexpr std::size_t kMarkOffset = 100;

struct Step {
    enum class Kind { kNight, kRestore, kRestoreKept, kBbsWrite, kCopy, kRemount, kPowerCut };
    enum class Fault { kNone, kCall, kLook, kStop, kLock };
    Kind kind = Kind::kNight;
    int policy = 0, keep = 7;
    bool nextDay = true;
    std::uint32_t which = 0;  // the kept generation a restore takes, newest first
    Fault fault = Fault::kNone;
    std::uint32_t at = 0;  // the failing call, per thousand of the run's calls
    int error = EIO;
    std::uint32_t kept = 0;  // what the power cut keeps, per thousand of the pending operations
    // The BBS writes in the run: it opens LASTREAD.BBS at call `opens`, writes at `writes`.
    bool callerWrites = false;
    std::uint32_t opens = 0, writes = 0;
};

std::string describe(const Step& s) {
    using K = Step::Kind;
    std::string text;
    switch (s.kind) {
        case K::kNight: {
            text = std::string(s.nextDay ? "the next night" : "again the same night") + ":";
            for (const std::string& word : kPolicies[static_cast<std::size_t>(s.policy)])
                text += " " + word;
            text += " --keep=" + std::to_string(s.keep);
            break;
        }
        case K::kRestore:
            text = "--restore";
            break;
        case K::kRestoreKept:
            text =
                "--restore of the kept generation " + std::to_string(s.which) + " (0 the newest)";
            break;
        case K::kBbsWrite:
            return "the BBS writes a caller's record";
        case K::kCopy:
            return "the board is copied with cp -a (every inode new)";
        case K::kRemount:
            return "the disk is mounted again (a new device number)";
        case K::kPowerCut:
            return "the power goes, keeping " + std::to_string(s.kept) +
                   "/1000 of the unsynced directory operations";
    }
    const char* const errors[] = {"EIO", "ENOSPC"};
    const char* error = errors[s.error == EIO ? 0 : 1];
    switch (s.fault) {
        case Step::Fault::kNone:
            break;
        case Step::Fault::kCall:
            text += ", its call " + std::to_string(s.at) + "/1000 failing with " + error;
            break;
        case Step::Fault::kLook:
            text += ", its look " + std::to_string(s.at) + "/1000 failing with EIO";
            break;
        case Step::Fault::kStop:
            text += ", the machine stopping at call " + std::to_string(s.at) +
                    "/1000 and the power going, keeping " + std::to_string(s.kept) +
                    "/1000 of the unsynced directory operations";
            break;
        case Step::Fault::kLock:
            text += s.error == EIO ? ", its lock failing with EIO"
                                   : ", another run holding the directory's lock";
            break;
    }
    if (s.callerWrites)
        text += ", the BBS opening LASTREAD.BBS at call " + std::to_string(s.opens) +
                "/1000 and writing " + std::to_string(s.writes) + " calls later";
    return text;
}

struct Board {
    int users = 1;
    bool windows = false, linking = false;
};

std::string describe(const Board& b) {
    return "a board of " + std::to_string(b.users) + " users" + (b.windows ? ", as Windows" : "") +
           (b.linking ? ", renaming by hard links" : "");
}

Board drawBoard(Choices& c) {
    Board b;
    b.users =
        c.below(5) == 0 ? 2040 + static_cast<int>(c.below(560)) : 1 + static_cast<int>(c.below(60));
    b.windows = c.below(4) == 0;
    b.linking = !b.windows && c.below(4) == 0;
    return b;
}

Step drawStep(Choices& c) {
    Step s;
    const std::uint32_t kind = c.below(100);
    using K = Step::Kind;
    s.kind = kind < 55   ? K::kNight
             : kind < 65 ? K::kRestore
             : kind < 72 ? K::kRestoreKept
             : kind < 88 ? K::kBbsWrite
             : kind < 92 ? K::kCopy
             : kind < 95 ? K::kRemount
                         : K::kPowerCut;
    s.policy = static_cast<int>(c.below(static_cast<std::uint32_t>(kPolicies.size())));
    const int keeps[] = {0, 1, 2, 7};
    s.keep = keeps[c.below(4)];
    s.nextDay = c.below(5) != 0;
    s.which = c.below(4);
    const std::uint32_t fault = c.below(10);
    s.fault = fault < 5   ? Step::Fault::kNone
              : fault < 7 ? Step::Fault::kCall
              : fault < 8 ? Step::Fault::kLook
              : fault < 9 ? Step::Fault::kStop
                          : (c.below(3) == 0 ? Step::Fault::kLock : Step::Fault::kStop);
    s.at = c.below(1000);
    s.error = c.below(2) == 0 ? EIO : ENOSPC;
    s.kept = c.below(1000);
    s.callerWrites = s.kind == K::kNight && c.below(4) == 0;
    // Open, one write of a record, close: the BBS's write takes a moment, a few calls of the
    // run at the most.
    s.opens = c.below(1000);
    s.writes = c.below(4);
    if (s.kind != K::kNight && s.kind != K::kRestore && s.kind != K::kRestoreKept)
        s.fault = Step::Fault::kNone;
    return s;
}

struct Outcome {
    int status = 0;
    std::string out, err;
};

bool whole(const UserBaseImage& g) {
    const std::size_t users = g.users.size() / kUserRecordSize;
    return g.users.size() % kUserRecordSize == 0 && g.lastRead.size() == users * 400 &&
           g.combined.size() == users * 25;
}

bool same(const UserBaseImage& a, const UserBaseImage& b) {
    return sameGeneration(a, b);
}

// One simulation over a list of steps: deterministic, so that a shorter list can be tried.
class World {
  public:
    explicit World(const Board& board) : board_(board) {
        if (board.windows) fs_.actAsWindows();
        if (board.linking) fs_.renameByLinking();
        std::vector<UserProfile> users;
        UserProfile anchor = user("Anchor", "10-31-90", 60, 40, 8);
        anchor.attribute = 0x10;
        users.push_back(anchor);
        for (int i = 1; i < board.users; ++i) {
            char date[16];
            std::snprintf(date, sizeof date, "10-%02d-90", 1 + (i * 7) % 28);
            users.push_back(user(("U" + std::to_string(i)).c_str(), date, 1 + (i * 37) % 100,
                                 (i * 13) % 90, (i * 5) % 30));
        }
        const UserBaseImage base = makeUserBase(users);
        layOutBoard(fs_, base);
        live_ = base;
    }

    // Runs a step; empty when every invariant held, else what broke.
    std::string run(const Step& s) {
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

    // Whether the board now waits for its sysop, as it should: a caller wrote during a run that
    // a fault then stopped, so that neither undoing nor finishing the swap would keep both.
    bool halted() const { return halted_; }

    // At the end: a clean night settles whatever is left, and the history must hold.
    std::string finish() {
        if (halted_) return "";
        std::string broken = settle();
        if (!broken.empty()) return broken;
        Step last;
        ++day_;
        return night(last);
    }

  private:
    ClockReading today() const {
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
    Outcome runOn(FileSystem& fs, const std::vector<std::string>& words) {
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
    // Traced, the generations the model expects, oldest first, with the date of each.
    void traceHistory() const {
        if (!std::getenv("QUILL_SIMULATION_TRACE")) return;
        for (std::size_t i = 0; i < displaced_.size(); ++i)
            std::fprintf(stderr, "  the model keeps %s, USERS.BBS %016llx\n",
                         displacedDates_[i].empty() ? "(no date)" : displacedDates_[i].c_str(),
                         static_cast<unsigned long long>(digestOf(displaced_[i].users)));
    }
    // Traced, every file of the board with its size and digest, and every record in full.
    static void traceBoard(const char* when, const MemoryFileSystem& fs) {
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
    UserBaseImage liveOf(const MemoryFileSystem& fs) const {
        auto get = [&fs](const char* name) { return fs.contents(name).value_or(""); };
        return {get(kRecordFiles[0].live), get(kRecordFiles[1].live), get(kRecordFiles[2].live)};
    }
    UserBaseImage live() const { return liveOf(fs_); }
    Files files() const { return filesOf(fs_); }
    // Neither a journal nor MAINT.TMP: no swap is under way.
    bool settled() const {
        if (fs_.exists(kSwapTemporary)) return false;
        const auto record = fs_.contents(kGenerationRecord);
        if (!record) return true;
        const auto parsed = parseGenerationRecord(*record);
        return !parsed || parsed->state != GenerationRecord::State::kSwapUnderWay;
    }

    // Callers use the board between two nights: every night begins from a generation of its
    // own, so that no two the model holds are alike.
    void aDayOfTheBbs() {
        if (!settled() || board_.users == 0) return;
        const std::string day = std::to_string(++days_);
        fs_.writeAt(kRecordFiles[0].live, 61, day);
        (void)fs_.syncFile(kRecordFiles[0].live);
        live_ = live();
        // Settled, a foretold end can only be that nothing was swapped: the night starts from
        // the files as the callers left them.
        if (foretold_) foretold_->live = live_;
    }

    // A swap a stop left is resolved by the program's next run, as the dry run just before it
    // foretells: the model takes the foretold end once the run moved past that journal.
    std::string settle() {
        foretold_.reset();
        if (!pending_ && !settled()) {
            // A journal the model took for recorded came back: a power cut took back the
            // rename of the record over it, after the swap's own renames were durable. The
            // swap it names is the one the model counted, which the next run records again.
            const auto journal =
                parseGenerationRecord(fs_.contents(kGenerationRecord).value_or(""));
            if (journal && journal->state == GenerationRecord::State::kSwapUnderWay) {
                Pending counted;
                counted.before = live_;
                counted.counted = true;
                if (journal->mode == SwapMode::kRestore) counted.target = live_;
                pending_ = counted;
            }
        }
        if (!pending_) return "";
        MemoryFileSystem copy = fs_.clone();
        const Outcome dry = runOn(copy, {"--dry-run", "Ram3"});
        Foretold f;
        f.pending = *pending_;
        f.journal = fs_.contents(kGenerationRecord);
        const Pending& p = f.pending;
        if (dry.out.find("The next run first records an earlier swap that completed") !=
            std::string::npos) {
            f.end = Foretold::End::kRecorded;
            f.live = live();
            f.displaced = displacedOf(p.before, p.callerWrote, p.mark);
            if (!whole(f.live)) return "a completed swap left the live files in part";
            if (p.target && !same(f.live, *p.target))
                return "a completed restore left another generation in place";
        } else if (dry.err.find("the next run finishes it first") != std::string::npos) {
            if (!p.target) return "a nightly run's swap was to be finished like a restore's";
            f.end = Foretold::End::kFinished;
            f.finishesRestore = true;
            f.live = *p.target;
            f.displaced = p.before;
            f.says = "it was finished";
        } else if (dry.err.find("the next run undoes it first") != std::string::npos) {
            f.end = Foretold::End::kUndone;
            f.live = p.before;
            // An undo never moves a file written to since: a caller's write is in the file the
            // swap took away, and live again with it.
            if (p.callerWrote) f.live.lastRead.replace(kMarkOffset, p.mark.size(), p.mark);
            f.says = "every rename it made was undone";
        } else if (p.callerWrote &&
                   dry.err.find("the next run stops with status 255") != std::string::npos) {
            // A caller wrote during a run a fault then stopped: neither undoing nor finishing
            // the swap would keep every write, and the sysop decides, as the manual says.
            halted_ = true;
            return "";
        } else if (dry.status != kExitDone) {
            return "after one fault the dry run refuses: " + dry.err;
        } else {
            // No journal left (a power cut took back its making): nothing was swapped.
            f.end = Foretold::End::kNothing;
            f.live = live();
            if (!whole(f.live) || f.live.users != p.before.users)
                return "a swap that never began left another user base";
        }
        // A swap the model already counted, whose record a power cut took back so that its
        // journal came back: the recovery records it again, and the live files stay. The
        // journal names the files before its swap: those of another step.
        const auto journal = parseGenerationRecord(f.journal.value_or(""));
        const bool another = journal && journal->lives[0].digest &&
                             (*journal->lives[0].digest != digestOf(p.before.users) ||
                              (p.target && journal->backups[0].digest &&
                               *journal->backups[0].digest != digestOf(p.target->users)));
        if ((f.end == Foretold::End::kRecorded || f.end == Foretold::End::kFinished) &&
            same(live(), live_) && (another || p.counted || !same(live_, p.before))) {
            f.end = Foretold::End::kNothing;
            f.live = live_;
            f.says.clear();
        }
        foretold_ = f;
        pending_.reset();
        return "";
    }

    // What is live once the foretold recovery is made: the generation the step starts from.
    UserBaseImage startOfStep() const { return foretold_ ? foretold_->live : live_; }

    // After the run: whether it made the foretold recovery (false: it stopped in it, and the
    // swap is still the one foretold), with the model moved on and what it said checked.
    bool recovered(const Outcome& o, std::string& broken) {
        if (!foretold_) return true;
        const Foretold f = *foretold_;
        foretold_.reset();
        // A recovery that failed part way leaves a swap under way again, or, where the machine
        // stopped in it, whatever the power cut kept: the next run foretells it anew.
        const bool failed =
            o.err.find("did not complete and finishing it failed") != std::string::npos ||
            o.err.find("did not complete and undoing it failed") != std::string::npos;
        if (failed || (!settled() && fs_.contents(kGenerationRecord) == f.journal)) {
            pending_ = f.pending;
            return false;
        }
        // A recovery that made its renames but could not write the record says so instead.
        const bool unrecorded = o.err.find("the next run records it") != std::string::npos;
        if (!f.says.empty() && o.err.find(f.says) == std::string::npos && !unrecorded)
            broken = "the dry run foretold \"" + f.says + "\", the run said: " + o.err;
        if (f.end == Foretold::End::kRecorded || f.end == Foretold::End::kFinished) {
            if (f.pending.target) {
                restored_ = Restored{*f.pending.target, eraseDisplaced(*f.pending.target)};
                markLive_ = false;
            } else {
                restored_.reset();
            }
            pushDisplaced(f.displaced, f.pending.displacedDate);
        }
        live_ = f.live;
        return true;
    }

    // What a completed swap took away from `before`: with the caller's write where the pass
    // had read it, as the .BAK names then hold it.
    UserBaseImage displacedOf(const UserBaseImage& before, bool callerWrote,
                              const std::string& mark) const {
        if (!callerWrote) return before;
        UserBaseImage written = before;
        written.lastRead.replace(kMarkOffset, mark.size(), mark);
        return same(backups(), written) ? written : before;
    }

    // The date a swap files `g` under, once it displaces it: a generation a restore brought
    // back, unchanged since, keeps its own; any other takes today's.
    std::string dateOf(const UserBaseImage& g) const {
        if (restored_ && same(g, restored_->image)) return restored_->date;
        const ClockReading r = today();
        return isoDate(r.year, r.month, r.day);
    }
    void pushDisplaced(const UserBaseImage& g, const std::string& date) {
        displaced_.push_back(g);
        displacedDates_.push_back(date);
    }
    // --keep leaves the .BAK generation, the newest, and of the kept folders the newest `keep`
    // by the date each is filed under, then by the order they were filed in. One a fault kept
    // from going stays, as it does on the board, and keeps its place among the others.
    void trimDisplaced(std::size_t keep) {
        std::vector<std::size_t> order;
        for (std::size_t i = 0; i + 1 < displaced_.size(); ++i)
            order.push_back(i);
        std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
            return displacedDates_[a] < displacedDates_[b];
        });
        // Two generations of the same bytes (a night that changed nothing, then a restore)
        // are two to the board: one goes where the board holds fewer copies than the model.
        std::vector<bool> goes(displaced_.size(), false);
        for (std::size_t k = 0; k + keep < order.size(); ++k) {
            const UserBaseImage& g = displaced_[order[k]];
            std::size_t modelled = 0;
            for (std::size_t i = 0; i < displaced_.size(); ++i)
                modelled += !goes[i] && same(displaced_[i], g);
            goes[order[k]] = copiesOnBoard(g) < modelled;
        }
        for (std::size_t i = displaced_.size(); i-- > 0;) {
            if (!goes[i]) continue;
            displaced_.erase(displaced_.begin() + static_cast<long>(i));
            displacedDates_.erase(displacedDates_.begin() + static_cast<long>(i));
        }
    }
    // Takes `g` out of the history, as a restore does: the date it was filed under.
    std::string eraseDisplaced(const UserBaseImage& g) {
        for (std::size_t i = displaced_.size(); i-- > 0;) {
            if (same(displaced_[i], g)) {
                std::string date = displacedDates_[i];
                displaced_.erase(displaced_.begin() + static_cast<long>(i));
                displacedDates_.erase(displacedDates_.begin() + static_cast<long>(i));
                return date;
            }
        }
        return dateOf(g);
    }

    // Sets up `faulty` for the step's fault and the BBS's write, by the calls a run of the
    // step makes on a copy.
    void arm(const Step& s, FaultyFileSystem& faulty, const std::vector<std::string>& words) {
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

    std::string night(const Step& s) {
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
            return "the dry run foretold a completed night, the run ended " +
                   std::to_string(o.status) + ": " + o.err;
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
            const auto journal =
                parseGenerationRecord(fs_.contents(kGenerationRecord).value_or(""));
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
        if (markLive_ && !mark_.empty() &&
            now.lastRead.compare(kMarkOffset, mark_.size(), mark_) != 0)
            return "the caller's write " + mark_ + " is not in the live LASTREAD.BBS (exit " +
                   std::to_string(o.status) + ")";
        return checkHistory("after the night");
    }

    // Runs `words` with the step's fault and the BBS's write armed, then its power cut and
    // the recovery it foretold; what the step ends with where it ends there (its lock
    // refused, the recovery not made, or an invariant broken), else nothing, `o` the outcome.
    std::optional<std::string> runFaulted(const Step& armed, const std::vector<std::string>& words,
                                          Outcome& o) {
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
    std::string lockedOut(const Outcome& o, const Files& untouched) {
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

    // What a generation is to the model, for a message.
    std::string nameOf(const UserBaseImage& g) const {
        if (same(g, live_)) return "the live one";
        for (std::size_t i = 0; i < displaced_.size(); ++i)
            if (same(g, displaced_[i]))
                return "the kept generation " + std::to_string(displaced_.size() - 1 - i);
        if (g.users == live_.users) return "the live one with other companions";
        return "one the model does not know";
    }

    // The kept folders that hold `g`, found by their bytes, by name ("19901101.2"), in order.
    std::vector<std::string> foldersHolding(const UserBaseImage& g) const {
        std::vector<std::string> folders;
        for (const std::string& dir : fs_.directoryNames()) {
            if (dir.rfind("QUILLM.HIS/", 0) != 0 || dir == "QUILLM.HIS/UNRECORD" ||
                dir == "QUILLM.HIS/PRUNING")
                continue;
            const std::string at = dir + "/";
            if (fs_.contents(at + "USERS.BBS") == g.users &&
                fs_.contents(at + "LASTREAD.BBS") == g.lastRead &&
                fs_.contents(at + "COMBINED.BBS") == g.combined)
                folders.push_back(dir.substr(11));
        }
        return folders;
    }

    // What the .BAK names hold.
    UserBaseImage backups() const {
        auto get = [this](const char* name) { return fs_.contents(name).value_or(""); };
        return {get(kRecordFiles[0].backup), get(kRecordFiles[1].backup),
                get(kRecordFiles[2].backup)};
    }

    // How many times the board keeps `g`: in kept folders and under the .BAK names.
    std::size_t copiesOnBoard(const UserBaseImage& g) const {
        return foldersHolding(g).size() + (same(backups(), g) ? 1 : 0);
    }

    // The kept folder that holds `g`, found by its bytes; empty where none does.
    std::string folderOf(const UserBaseImage& g) const {
        const std::vector<std::string> folders = foldersHolding(g);
        return folders.empty() ? "" : folders.front();
    }

    std::string restore(const Step& s) {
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

    // Every generation the history promised is on the board, and the program's own --restore
    // brings each back byte for byte.
    std::string checkHistory(const std::string& when) {
        if (!settled()) return "";
        const Files onBoard = withoutUnrecorded(files());
        if (!whole(live())) return when + ": the live files are not one generation";
        for (std::size_t g = 0; g < displaced_.size(); ++g) {
            const std::size_t age = displaced_.size() - 1 - g;
            if (!generationFound(onBoard, displaced_[g])) {
                traceHistory();
                return when + ": the kept generation " + std::to_string(age) +
                       " (0 the newest) is lost, or only in UNRECORD";
            }
            const std::string folder = age == 0 ? "" : folderOf(displaced_[g]);
            if (age != 0 && folder.empty()) continue;  // in the .BAK names, with the newest
            MemoryFileSystem copy = fs_.clone();
            const Outcome o = runOn(copy, {folder.empty() ? "--restore" : "--restore=" + folder});
            if (o.status != kExitDone || !same(liveOf(copy), displaced_[g]))
                return when + ": --restore" + (folder.empty() ? "" : "=" + folder) +
                       " does not bring back the kept generation " + std::to_string(age) + " but " +
                       nameOf(liveOf(copy)) + " (exit " + std::to_string(o.status) + o.err + ")";
        }
        return "";
    }

    struct Pending {
        UserBaseImage before;
        std::optional<UserBaseImage> target;  // what a restore was bringing back
        bool callerWrote = false;             // the BBS wrote during the run
        std::string mark;                     // what it wrote
        std::string displacedDate;            // what `before` is filed under, displaced
        bool counted = false;  // a swap the model counted, whose journal a power cut brought back
    };
    // The generation a restore brought back, and its date.
    struct Restored {
        UserBaseImage image;
        std::string date;
    };
    struct Foretold {
        enum class End { kRecorded, kFinished, kUndone, kNothing } end = End::kNothing;
        Pending pending;
        std::optional<std::string> journal;  // QUILLM.GEN as the dry run saw it
        UserBaseImage live;                  // what is live after the recovery
        UserBaseImage displaced;             // what the swap took away, where it completed
        std::string says;                    // what the run must say it did first
        // A restore is finished first, even one the model counted: a --restore then stops.
        bool finishesRestore = false;
    };
    struct InRunWrite {
        bool wrote = false;
        std::string mark;
    };

    Board board_;
    MemoryFileSystem fs_;
    UserBaseImage live_;
    std::vector<UserBaseImage> displaced_;     // oldest first, as far as --keep leaves them
    std::vector<std::string> displacedDates_;  // the date each is filed under
    std::optional<Restored> restored_;
    std::optional<Pending> pending_;
    std::optional<Foretold> foretold_;
    InRunWrite inRun_;
    std::string mark_;       // the BBS's last write, a text in the anchor's LASTREAD record
    bool markLive_ = false;  // whether that write must be in the live files
    bool halted_ = false;
    int marks_ = 0, day_ = 0, days_ = 0;
    std::uint64_t device_ = 1;
};

// Runs the steps; the index of the step that broke an invariant and what broke, or -1.
std::pair<int, std::string> play(const Board& board, const std::vector<Step>& steps) {
    World world(board);
    const bool trace = std::getenv("QUILL_SIMULATION_TRACE") != nullptr;
    if (trace) std::fprintf(stderr, "--- %s\n", describe(board).c_str());
    for (std::size_t i = 0; i < steps.size() && !world.halted(); ++i) {
        if (trace) std::fprintf(stderr, "step: %s\n", describe(steps[i]).c_str());
        const std::string broken = world.run(steps[i]);
        if (!broken.empty()) return {static_cast<int>(i), broken};
    }
    const std::string broken = world.finish();
    if (!broken.empty()) return {static_cast<int>(steps.size()), broken};
    return {-1, ""};
}

}  // namespace

SimulationResult simulateNights(Choices& choices, int steps) {
    const Board board = drawBoard(choices);
    std::vector<Step> drawn;
    drawn.reserve(static_cast<std::size_t>(steps));
    for (int i = 0; i < steps; ++i)
        drawn.push_back(drawStep(choices));
    SimulationResult result;
    result.steps = steps;
    auto [at, broken] = play(board, drawn);
    if (at < 0) return result;
    result.passed = false;
    // The shortest sequence that still fails: steps taken out one by one, last first, as long
    // as the run still breaks an invariant.
    drawn.resize(std::min<std::size_t>(drawn.size(), static_cast<std::size_t>(at) + 1));
    for (bool shorter = true; shorter;) {
        shorter = false;
        for (std::size_t i = drawn.size(); i-- > 0;) {
            std::vector<Step> fewer = drawn;
            fewer.erase(fewer.begin() + static_cast<long>(i));
            const auto [fewerAt, fewerBroken] = play(board, fewer);
            if (fewerAt >= 0) {
                drawn = std::move(fewer);
                broken = fewerBroken;
                shorter = true;
            }
        }
    }
    result.failure = broken;
    if (std::getenv("QUILL_SIMULATION_TRACE")) {
        std::fprintf(stderr, "=== the shortest failing sequence, again\n");
        (void)play(board, drawn);
    }
    result.script.push_back(describe(board));
    for (const Step& s : drawn)
        result.script.push_back(describe(s));
    result.script.push_back("then a clean night, and: " + broken);
    return result;
}

}  // namespace quill::testing
