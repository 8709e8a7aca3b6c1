/*
 * Tallies one decision per user; a deleted user lands in exactly one of three reasons, so
 * deleted() can sum them without counting anyone twice.
 */
#include "app/user_counts.h"

#include "policy/user_evaluator.h"

namespace quill {

void UserCounts::count(const UserDecision& decision) {
    ++read;
    if (decision.devalidated && decision.inactive) {
        ++byBoth;
    } else if (decision.devalidated) {
        ++byLevel;
    } else if (decision.inactive) {
        ++byDays;
    } else {
        // Reached by kept users only. Level 20 read and 10 decided adds 1; a user may count here
        // and under flags.
        levelsChanged += decision.level != decision.levelRead;
        flagsChanged += decision.flagsChanged;
    }
}

std::string UserCounts::text() const {
    return std::to_string(read) + " users read, " + std::to_string(deleted()) + " deleted (" +
           std::to_string(byLevel) + " security level too low, " + std::to_string(byDays) +
           " too many days since the last call, " + std::to_string(byBoth) + " both), " +
           std::to_string(levelsChanged) + " levels changed, " + std::to_string(flagsChanged) +
           " users' flags changed";
}

}  // namespace quill
