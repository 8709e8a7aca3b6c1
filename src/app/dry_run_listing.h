// What a dry run shows: one line on standard output for each user whose record the run would
// change or delete, and a summary. It takes the evaluation's results in place of the files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "options/run_settings.h"
#include "policy/user_evaluator.h"
#include "userbase/records.h"

namespace quill {

class Console;

class DryRunListing final : public EvaluationOutputs {
  public:
    DryRunListing(const RunSettings& settings, Console& console)
        : settings_(settings), console_(console) {}

    // Around the evaluation of each user: `original` as read.
    void beginUser(const UserEntry& original);
    void endUser();
    void showSummary();

    void logDevalidated(std::string_view) override { lowLevel_ = true; }
    void logInactive(std::string_view) override { inactive_ = true; }
    void writeNoMessageRow(std::string_view) override {}
    void writeBarRow(std::string_view, float, std::int16_t) override {}
    void writeEntry(const UserEntry& entry) override {
        kept_ = true;
        result_ = entry;
    }
    void logKeptUser(std::string_view, std::int16_t, float) override {}

  private:
    const RunSettings& settings_;
    Console& console_;
    UserEntry original_, result_;
    bool kept_ = false, lowLevel_ = false, inactive_ = false;
    std::uint64_t read_ = 0, byLevel_ = 0, byDays_ = 0, byBoth_ = 0;
    std::uint64_t levelsChanged_ = 0, flagsChanged_ = 0;
};

// A user's name as the listing shows it, in UTF-8: control bytes 01h-1Fh as "?", every other
// byte as its code page 437 character.
std::string listedName(std::string_view name);

}  // namespace quill
