// The world of one simulation: the strict in-memory board, the program run on it step after
// step, and the small model of the history it keeps itself; deterministic, so that a shorter
// list of steps can be tried. Its steps are in simulated_world.cpp, the model of the history in
// simulated_history.cpp.
#pragma once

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
#include "support/simulation_steps.h"
#include "support/user_base_builder.h"
#include "text/digest.h"
#include "userbase/generation_record.h"
#include "userbase/iso_date.h"
#include "userbase/record_files.h"

namespace quill::testing::simulation {

// One simulation over a list of steps: deterministic, so that a shorter list can be tried.
class World {
  public:
    explicit World(const Board& board);
    // Runs a step; empty when every invariant held, else what broke.
    std::string run(const Step& s);
    // Whether the board now waits for its sysop, as it should: a caller wrote during a run that
    // a fault then stopped, so that neither undoing nor finishing the swap would keep both.
    bool halted() const { return halted_; }
    // At the end: a clean night settles whatever is left, and the history must hold.
    std::string finish();

  private:
    ClockReading today() const;
    Outcome runOn(FileSystem& fs, const std::vector<std::string>& words);
    // Traced, the generations the model expects, oldest first, with the date of each.
    void traceHistory() const;
    // Traced, every file of the board with its size and digest, and every record in full.
    static void traceBoard(const char* when, const MemoryFileSystem& fs);
    UserBaseImage liveOf(const MemoryFileSystem& fs) const;
    UserBaseImage live() const { return liveOf(fs_); }
    Files files() const { return filesOf(fs_); }
    // Neither a journal nor MAINT.TMP: no swap is under way.
    bool settled() const;
    // Callers use the board between two nights: every night begins from a generation of its
    // own, so that no two the model holds are alike.
    void aDayOfTheBbs();
    // A swap a stop left is resolved by the program's next run, as the dry run just before it
    // foretells: the model takes the foretold end once the run moved past that journal.
    std::string settle();
    // What is live once the foretold recovery is made: the generation the step starts from.
    UserBaseImage startOfStep() const { return foretold_ ? foretold_->live : live_; }
    // After the run: whether it made the foretold recovery (false: it stopped in it, and the
    // swap is still the one foretold), with the model moved on and what it said checked.
    bool recovered(const Outcome& o, std::string& broken);
    // What a completed swap took away from `before`: with the caller's write where the pass
    // had read it, as the .BAK names then hold it.
    UserBaseImage displacedOf(const UserBaseImage& before, bool callerWrote,
                              const std::string& mark) const;
    // The date a swap files `g` under, once it displaces it: a generation a restore brought
    // back, unchanged since, keeps its own; any other takes today's.
    std::string dateOf(const UserBaseImage& g) const;
    void pushDisplaced(const UserBaseImage& g, const std::string& date);
    // --keep leaves the .BAK generation, the newest, and of the kept folders the newest `keep`
    // by the date each is filed under, then by the order they were filed in. One a fault kept
    // from going stays, as it does on the board, and keeps its place among the others.
    void trimDisplaced(std::size_t keep);
    // Takes `g` out of the history, as a restore does: the date it was filed under.
    std::string eraseDisplaced(const UserBaseImage& g);
    // Sets up `faulty` for the step's fault and the BBS's write, by the calls a run of the
    // step makes on a copy.
    void arm(const Step& s, FaultyFileSystem& faulty, const std::vector<std::string>& words);
    std::string night(const Step& s);
    // Runs `words` with the step's fault and the BBS's write armed, then its power cut and
    // the recovery it foretold; what the step ends with where it ends there (its lock
    // refused, the recovery not made, or an invariant broken), else nothing, `o` the outcome.
    std::optional<std::string> runFaulted(const Step& armed, const std::vector<std::string>& words,
                                          Outcome& o);
    // A run whose lock failed, or was held by another run, must stop before anything, an
    // interrupted swap's recovery included, and change nothing.
    std::string lockedOut(const Outcome& o, const Files& untouched);
    // What a generation is to the model, for a message.
    std::string nameOf(const UserBaseImage& g) const;
    // The kept folders that hold `g`, found by their bytes, by name ("19901101.2"), in order.
    std::vector<std::string> foldersHolding(const UserBaseImage& g) const;
    // What the .BAK names hold.
    UserBaseImage backups() const;
    // How many times the board keeps `g`: in kept folders and under the .BAK names.
    std::size_t copiesOnBoard(const UserBaseImage& g) const {
        return foldersHolding(g).size() + (same(backups(), g) ? 1 : 0);
    }
    // The kept folder that holds `g`, found by its bytes; empty where none does.
    std::string folderOf(const UserBaseImage& g) const;
    std::string restore(const Step& s);
    // Every generation the history promised is on the board, and the program's own --restore
    // brings each back byte for byte.
    std::string checkHistory(const std::string& when);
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

}  // namespace quill::testing::simulation
