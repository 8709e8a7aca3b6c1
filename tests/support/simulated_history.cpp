// The model of the history the simulated world keeps itself, and its checks of the board against
// it.

#include "support/simulated_world.h"

namespace quill::testing::simulation {

// Traced, the generations the model expects, oldest first, with the date of each.
void World::traceHistory() const {
    if (!std::getenv("QUILL_SIMULATION_TRACE")) return;
    for (std::size_t i = 0; i < displaced_.size(); ++i)
        std::fprintf(stderr, "  the model keeps %s, USERS.BBS %016llx\n",
                     displacedDates_[i].empty() ? "(no date)" : displacedDates_[i].c_str(),
                     static_cast<unsigned long long>(digestOf(displaced_[i].users)));
}

// A swap a stop left is resolved by the program's next run, as the dry run just before it
// foretells: the model takes the foretold end once the run moved past that journal.
std::string World::settle() {
    foretold_.reset();
    if (!pending_ && !settled()) {
        // A journal the model took for recorded came back: a power cut took back the
        // rename of the record over it, after the swap's own renames were durable. The
        // swap it names is the one the model counted, which the next run records again.
        const auto journal = parseGenerationRecord(fs_.contents(kGenerationRecord).value_or(""));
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

// After the run: whether it made the foretold recovery (false: it stopped in it, and the
// swap is still the one foretold), with the model moved on and what it said checked.
bool World::recovered(const Outcome& o, std::string& broken) {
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
UserBaseImage World::displacedOf(const UserBaseImage& before, bool callerWrote,
                                 const std::string& mark) const {
    if (!callerWrote) return before;
    UserBaseImage written = before;
    written.lastRead.replace(kMarkOffset, mark.size(), mark);
    return same(backups(), written) ? written : before;
}

// The date a swap files `g` under, once it displaces it: a generation a restore brought
// back, unchanged since, keeps its own; any other takes today's.
std::string World::dateOf(const UserBaseImage& g) const {
    if (restored_ && same(g, restored_->image)) return restored_->date;
    const ClockReading r = today();
    return isoDate(r.year, r.month, r.day);
}

void World::pushDisplaced(const UserBaseImage& g, const std::string& date) {
    displaced_.push_back(g);
    displacedDates_.push_back(date);
}

// --keep leaves the .BAK generation, the newest, and of the kept folders the newest `keep`
// by the date each is filed under, then by the order they were filed in. One a fault kept
// from going stays, as it does on the board, and keeps its place among the others.
void World::trimDisplaced(std::size_t keep) {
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
std::string World::eraseDisplaced(const UserBaseImage& g) {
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

// What a generation is to the model, for a message.
std::string World::nameOf(const UserBaseImage& g) const {
    if (same(g, live_)) return "the live one";
    for (std::size_t i = 0; i < displaced_.size(); ++i)
        if (same(g, displaced_[i]))
            return "the kept generation " + std::to_string(displaced_.size() - 1 - i);
    if (g.users == live_.users) return "the live one with other companions";
    return "one the model does not know";
}

// The kept folders that hold `g`, found by their bytes, by name ("19901101.2"), in order.
std::vector<std::string> World::foldersHolding(const UserBaseImage& g) const {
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
UserBaseImage World::backups() const {
    auto get = [this](const char* name) { return fs_.contents(name).value_or(""); };
    return {get(kRecordFiles[0].backup), get(kRecordFiles[1].backup), get(kRecordFiles[2].backup)};
}

// The kept folder that holds `g`, found by its bytes; empty where none does.
std::string World::folderOf(const UserBaseImage& g) const {
    const std::vector<std::string> folders = foldersHolding(g);
    return folders.empty() ? "" : folders.front();
}

// Every generation the history promised is on the board, and the program's own --restore
// brings each back byte for byte.
std::string World::checkHistory(const std::string& when) {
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

}  // namespace quill::testing::simulation
