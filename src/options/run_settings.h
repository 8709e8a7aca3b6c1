// The operator's policy for one run, as given on the command line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quill {

// A flag named by a set letter and a number, as in D4.
struct FlagRef {
    std::int16_t index = 0;      // the flag byte: set A is 0
    std::uint8_t mask = 0;       // the flag's bit; 0 names no flag and changes nothing
    std::int16_t bitNumber = 0;  // the flag number less one
};

// Each field is named for what it means; the keyword that sets it (Ram, Llow, ...) is only in
// the parser's table.
struct RunSettings {
    std::int16_t ratioLimit = 0;         // Ram: calls per message a user may reach
    std::int16_t degradedLevel = 0;      // Llow: the level above the limit
    std::int16_t normalLevel = 0;        // Lnor: the level within the limit
    std::int16_t bonusLevel = 0;         // Lvip
    std::int16_t devalidationLevel = 0;  // Kil: users at or below it, but not at 0, go
    std::int16_t idleDaysLimit = 0;      // Del: the most days without a call
    bool writeLog = false;               // Log: RATIO.LOG is written
    bool levelsGiven = false;            // a level option was given
    bool flagsGiven = false;             // a flag option (Fnor, Flow) was given
    FlagRef normalFlag;                  // Fnor: switched on within the limit
    FlagRef degradedFlag;                // Flow: switched on above the limit
    FlagRef exemptFlag{0, 0x01, 0};      // Fvip: exempts its carriers from the level and flag rules
};

// Fills the settings from the arguments after the program's own name. The arguments are taken
// from the last to the first, so of a repeated option the leftmost wins; keywords are matched
// without regard to case at the start of an argument, and unknown arguments are ignored.
RunSettings parseOptions(const std::vector<std::string_view>& arguments);

// Ram 10 and Del 1000 when not given; with a level option, Llow 15, Lnor 20 and Lvip 50.
void applyDefaults(RunSettings& settings);

// How the command line was read, where that may not be what the sysop meant: a line for each
// word that matches no keyword, is ignored as a repeat, or whose value is not a number, was
// held at a bound, is replaced by a default or names no flag, e.g. "Kill5: read as Kil with no
// number, so Kil is 0". `applied` is the parse of the same arguments with its defaults.
std::vector<std::string> optionNotes(const std::vector<std::string_view>& arguments,
                                     const RunSettings& applied);

}  // namespace quill
