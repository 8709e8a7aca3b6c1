// The operator's policy applied to one user at a time: deletion, ratio, exemption, level and
// flag rules, the user's console line, and what goes to the bulletins, the .BAK files and the
// log. Counts and levels are compared as signed 16-bit integers, the ratio as single precision.
#pragma once

#include <cstdint>
#include <string_view>

#include "options/run_settings.h"
#include "policy/day_number.h"

namespace quill {

class Console;
struct UserEntry;

// Where an evaluation's results go, in the order it produces them.
class EvaluationOutputs {
  public:
    virtual ~EvaluationOutputs() = default;
    virtual void logDevalidated(std::string_view name) = 0;
    virtual void logInactive(std::string_view name) = 0;
    virtual void writeNoMessageRow(std::string_view name) = 0;
    virtual void writeBarRow(std::string_view name, float scaledRatio,
                             std::int16_t limitColumn) = 0;
    virtual void writeEntry(const UserEntry& entry) = 0;
    virtual void logKeptUser(std::string_view name, std::int16_t level, float ratio) = 0;
};

// The ratio of a user who has posted nothing.
constexpr float kNoMessageRatio = 1000.0f;

class UserEvaluator {
  public:
    // `settings` have their defaults applied. All references outlive the evaluator.
    UserEvaluator(const RunSettings& settings, const ShortDate& today, Console& console,
                  EvaluationOutputs& outputs);

    // Decides on one user, changing the entry's level and ratio flags in place. A deleted
    // user gets its log lines only; everyone else is written to the .BAK files.
    void evaluate(UserEntry& entry);

  private:
    void showUser(std::string_view name, std::int16_t level, float ratio);

    const RunSettings& settings_;
    ShortDate today_;
    Console& console_;
    EvaluationOutputs& outputs_;
    std::uint8_t lineColour_ = 0;
};

}  // namespace quill
