// The operator's policy applied to one user at a time: deletion, ratio, exemption, level and
// flag rules. Counts and levels are compared as signed 16-bit integers, the ratio as single
// precision. The evaluation knows no files and no screen: it says what it decided, and the run
// sends each part where it belongs (the console line, the bulletins, the .BAK files, the log,
// a dry run's listing).
#pragma once

#include <cstdint>

#include "options/run_settings.h"
#include "policy/call_age.h"
#include "policy/day_number.h"

namespace quill {

struct UserRecord;

// The ratio of a user who has posted nothing.
constexpr float kNoMessageRatio = 1000.0f;

// What the policy decided for one user.
struct UserDecision {
    bool devalidated = false;    // the security level is at or below Kil (and not 0)
    bool inactive = false;       // too many days since the last call, and no no-kill bit
    bool exempt = false;         // carries the exemption flag: level and flags left alone
    std::int16_t levelRead = 0;  // the security level as read
    std::int16_t level = 0;      // after the rules: what the .BAK file gets
    bool flagsChanged = false;   // the rules switched a flag of the user's on or off
    float ratio = 0.0f;          // calls per message, or kNoMessageRatio
    // The bulletin row: none, the no-message row, or a bar of `scaledRatio` with the limit
    // marked at `limitColumn`.
    enum class Row { kNone, kNoMessage, kBar } row = Row::kNone;
    float scaledRatio = 0.0f;
    std::int16_t limitColumn = 0;

    bool deleted() const { return devalidated || inactive; }
    // Examined users who are kept and not exempt get a console line.
    bool shown() const { return !deleted() && !exempt; }
};

class UserEvaluator {
  public:
    // `settings` have their defaults applied and outlive the evaluator.
    UserEvaluator(const RunSettings& settings, const ShortDate& today)
        : settings_(settings), ages_(today) {}

    // Decides on one user and changes the record's level and ratio flags in place to match; a
    // deleted user's record is left as it was read.
    UserDecision evaluate(UserRecord& user) const;

  private:
    const RunSettings& settings_;
    // Remembers what each date text gave; the decisions are the same either way.
    mutable CallAge ages_;
};

}  // namespace quill
