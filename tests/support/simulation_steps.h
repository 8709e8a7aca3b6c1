// The simulation's vocabulary: the boards and steps it draws from its choices, each told as a
// line of the script a failure is given with, and the checks of a generation's shape.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/night_simulator.h"
#include "support/user_base_builder.h"
#include "userbase/records.h"

namespace quill::testing::simulation {

inline const std::vector<std::vector<std::string>> kPolicies = {
    {"Ram3", "Lnor20", "Llow10"},
    {"Ram5", "Lnor30", "Llow15", "FnorD4", "FlowC5", "Log"},
    {"Ram2", "Kil5", "Del30", "Log"},
    {"Pass"},
};
// The one user no policy above deletes (level 60, spared by its attribute): the BBS's writes
// go into its LASTREAD.BBS record, which every rewrite carries as it is.
inline constexpr std::size_t kMarkOffset = 100;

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

inline std::string describe(const Step& s) {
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

inline std::string describe(const Board& b) {
    return "a board of " + std::to_string(b.users) + " users" + (b.windows ? ", as Windows" : "") +
           (b.linking ? ", renaming by hard links" : "");
}

inline Board drawBoard(Choices& c) {
    Board b;
    b.users =
        c.below(5) == 0 ? 2040 + static_cast<int>(c.below(560)) : 1 + static_cast<int>(c.below(60));
    b.windows = c.below(4) == 0;
    b.linking = !b.windows && c.below(4) == 0;
    return b;
}

inline Step drawStep(Choices& c) {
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

inline bool whole(const UserBaseImage& g) {
    const std::size_t users = g.users.size() / kUserRecordSize;
    return g.users.size() % kUserRecordSize == 0 && g.lastRead.size() == users * 400 &&
           g.combined.size() == users * 25;
}

inline bool same(const UserBaseImage& a, const UserBaseImage& b) {
    return sameGeneration(a, b);
}

}  // namespace quill::testing::simulation
