// What a pass did to the users, counted as the dry run's summary and the night's Done line say
// it: read, deleted (by the level rule alone, the days rule alone, both), kept with another
// level, kept with other flags.
#pragma once

#include <cstdint>
#include <string>

namespace quill {

struct UserDecision;

struct UserCounts {
    std::uint64_t read = 0, byLevel = 0, byDays = 0, byBoth = 0;
    std::uint64_t levelsChanged = 0, flagsChanged = 0;

    void count(const UserDecision& decision);
    std::uint64_t deleted() const { return byLevel + byDays + byBoth; }
    std::uint64_t kept() const { return read - deleted(); }
    // "300 users read, 131 deleted (18 security level too low, 102 too many days since the
    // last call, 11 both), 119 levels changed, 115 users' flags changed"
    std::string text() const;
};

}  // namespace quill
