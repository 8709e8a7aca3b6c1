/*
 * Turns the policy words of a command line into RunSettings and explains, word by word, any
 * reading that may surprise. parseOptions collects the values, applyDefaults then replaces zeros,
 * and optionNotes needs the result of both to say what a setting came to. Parsing and notes share
 * the keyword table and the cut-off copy of each argument, and they must agree that the leftmost
 * of repeated options wins. They reach that from opposite ends: one lets later assignments
 * overwrite, the other remembers the first word seen.
 */
#include "options/run_settings.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "text/decimal.h"
#include "userbase/records.h"

namespace quill {
namespace {

// Only this much of an argument is ever looked at.
constexpr std::size_t kArgumentMax = 57;

// Both switches over these values have a default or a case for each, so a new keyword needs its
// entry in the table, a case in parseOptions and, if numeric, one in valueOf.
enum class Keyword { kLog, kRam, kLlow, kLnor, kLvip, kKil, kDel, kFnor, kFlow, kFvip };

struct KeywordEntry {
    // Must be in lower case, since startsWith lowers only the argument's side.
    const char* text;
    Keyword keyword;
    const char* name;  // as a sysop writes it
};

// In the order they are tried; none is the beginning of another.
constexpr std::array<KeywordEntry, 10> kKeywords = {{{"log", Keyword::kLog, "Log"},
                                                     {"ram", Keyword::kRam, "Ram"},
                                                     {"llow", Keyword::kLlow, "Llow"},
                                                     {"lnor", Keyword::kLnor, "Lnor"},
                                                     {"lvip", Keyword::kLvip, "Lvip"},
                                                     {"kil", Keyword::kKil, "Kil"},
                                                     {"del", Keyword::kDel, "Del"},
                                                     {"fnor", Keyword::kFnor, "Fnor"},
                                                     {"flow", Keyword::kFlow, "Flow"},
                                                     {"fvip", Keyword::kFvip, "Fvip"}}};

// Changes only the letters A to Z, whatever the locale; digits, signs and the terminating zero
// pass through unchanged.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Compares up to the end of the keyword and ignores what follows, which is why Kill5 matches kil
// and leaves l5 as its value. An argument that ends early does not match.
bool startsWith(const char* argument, const char* keyword) {
    for (; *keyword; ++argument, ++keyword) {
        if (*argument == 0 || lower(*argument) != *keyword) return false;
    }
    return true;
}

// A letter and a number after a four-letter keyword, as "D4" in FnorD4. Letters beyond the
// record's flag sets, or no letter at all, name no flag.
FlagRef flagAt(const char* text) {
    FlagRef flag;
    char letter = lower(text[0]);
    // Returning here also keeps text + 1 from being read when the value is empty, as in a bare
    // Flow. The result has mask 0, which names no flag.
    if (letter < 'a' || letter >= 'a' + kFlagSets) return flag;
    flag.index = static_cast<std::int16_t>(letter - 'a');
    std::int16_t number = optionValue16(text + 1);
    // D4 gives index 3, bit number 3 and mask 0x08. The index and bit number are stored even when
    // the number is out of range: D9 gives 3 and 8, but its mask stays 0.
    flag.bitNumber = static_cast<std::int16_t>(number - 1);
    // The range check comes before the shift, so the shift count is always 0 to 7 and the bit fits
    // the byte.
    if (number >= 1 && number <= 8) flag.mask = static_cast<std::uint8_t>(1u << (number - 1));
    return flag;
}

// The keyword an argument starts with, or none.
const KeywordEntry* keywordOf(const char* argument) {
    // The pointer returned leads into the table itself; optionNotes relies on that to work out the
    // entry's position.
    for (const KeywordEntry& entry : kKeywords)
        if (startsWith(argument, entry.text)) return &entry;
    return nullptr;
}

std::array<char, kArgumentMax + 1> workArea(std::string_view argument) {
    // Zero-filled and one longer than the most that is copied, so the text is always terminated,
    // even when the argument is cut at 57 characters.
    std::array<char, kArgumentMax + 1> work{};
    std::memcpy(work.data(), argument.data(), std::min(argument.size(), kArgumentMax));
    return work;
}

// The value a numeric keyword has once the defaults are applied.
std::int16_t valueOf(const RunSettings& s, Keyword keyword) {
    switch (keyword) {
        case Keyword::kRam:
            return s.ratioLimit;
        case Keyword::kLlow:
            return s.degradedLevel;
        case Keyword::kLnor:
            return s.normalLevel;
        case Keyword::kLvip:
            return s.bonusLevel;
        case Keyword::kKil:
            return s.devalidationLevel;
        case Keyword::kDel:
            return s.idleDaysLimit;
        // Log and the flag options have no number to report; optionNotes deals with them before it
        // asks for a value.
        default:
            return 0;
    }
}

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// What a flag option's letter and number come to, when they name no flag.
std::string flagNote(const KeywordEntry& entry, const char* value) {
    // Fvip needs its own ending: a flag that names nothing there replaces the initial exemption,
    // so nobody is exempt, whereas Fnor and Flow merely change no flag.
    const std::string none = entry.keyword == Keyword::kFvip
                                 ? "so no user is exempt"
                                 : std::string("so ") + entry.name + " changes no flag";
    const char letter = lower(value[0]);
    // The checks follow the order of the text, and an empty value ends here, before value + 1 is
    // read.
    if (letter < 'a' || letter > 'z') return "no set letter, " + none;
    if (letter >= 'a' + kFlagSets)
        return std::string("set ") + upper(letter) + " has no flag byte, " + none;
    const NumberReading n = readOptionNumber(value + 1);
    if (!n.digits) return "no flag number, " + none;
    if (n.value < 1 || n.value > 8)
        return "flag number " + std::to_string(n.value) + " is not 1 to 8, " + none;
    // Reached only with a usable flag; characters left after the number are reported but do not
    // spoil it, so FnorD4x is read as FnorD4.
    if (value[1 + n.length] != 0)
        return std::string("read as ") + entry.name + upper(letter) + std::to_string(n.value);
    return "";
}

}  // namespace

std::vector<std::string> optionNotes(const std::vector<std::string_view>& arguments,
                                     const RunSettings& applied) {
    std::vector<std::string> notes;
    // The word that first used each keyword, by position in the table. An empty string means not
    // seen yet, which works because empty words are skipped below.
    std::array<std::string, kKeywords.size()> firstWord;
    for (std::string_view argument : arguments) {
        const std::string word(argument);
        if (word.empty() || word[0] == '-' || word[0] == '/') continue;  // the switches
        const auto work = workArea(argument);
        const KeywordEntry* entry = keywordOf(work.data());
        if (!entry) {
            notes.push_back(word + ": no such option, ignored");
            continue;
        }
        // The distance from the start of the table is the keyword's slot; the reference lets the
        // word be stored below without a second lookup.
        std::string& first = firstWord[static_cast<std::size_t>(entry - kKeywords.data())];
        if (!first.empty()) {
            notes.push_back(word + ": ignored, as " + first + " before it sets " + entry->name);
            continue;
        }
        // Stored even if its value turns out to be unusable, because such a word still takes the
        // setting: Dell30 before Del30 leaves Del at its default.
        first = word;
        const char* value = work.data() + std::strlen(entry->text);
        const std::string name = entry->name;
        std::string note;
        switch (entry->keyword) {
            case Keyword::kLog:
                if (*value) note = "read as Log";
                break;
            case Keyword::kFnor:
            case Keyword::kFlow:
            case Keyword::kFvip:
                note = flagNote(*entry, value);
                break;
            default: {
                const NumberReading n = readOptionNumber(value);
                const std::string is =
                    "so " + name + " is " + std::to_string(valueOf(applied, entry->keyword));
                // The order matters: a word without digits or held at a bound gets that reason
                // first, and trailing text is mentioned only when nothing weightier applies.
                if (!n.digits) {
                    note = "read as " + name + " with no number, " + is;
                } else if (n.held) {
                    // The number was held at a bound, so the note gives the bound in force: 32767
                    // for Del99999.
                    note = "beyond -32768 to 32767, " + is;
                } else if (n.value == 0 && valueOf(applied, entry->keyword) != 0) {
                    // Kil has no default, so Kil0 stays 0 and draws no note.
                    note = "0 means the default, " + is;
                } else if (value[n.length] != 0) {
                    note = "read as " + name + " " + std::to_string(n.value);
                }
            }
        }
        if (!note.empty()) notes.push_back(word + ": " + note);
    }
    return notes;
}

RunSettings parseOptions(const std::vector<std::string_view>& arguments) {
    RunSettings s;
    // Walking backwards lets the leftmost word assign last: for Ram3 Ram5 the limit is first 5,
    // then 3.
    for (auto it = arguments.rbegin(); it != arguments.rend(); ++it) {
        const auto work = workArea(*it);
        const char* arg = work.data();
        // The work area holds at most 57 characters, so each value offset lies inside it.
        for (const KeywordEntry& entry : kKeywords) {
            if (!startsWith(arg, entry.text)) continue;
            const char* value = arg + std::strlen(entry.text);
            switch (entry.keyword) {
                case Keyword::kLog:
                    s.writeLog = true;
                    break;
                case Keyword::kRam:
                    s.ratioLimit = optionValue16(value);
                    break;
                case Keyword::kLlow:
                    // Set even for Llow0, since applyDefaults uses it to tell whether the level
                    // defaults apply at all.
                    s.levelsGiven = true;
                    s.degradedLevel = optionValue16(value);
                    break;
                case Keyword::kLnor:
                    s.levelsGiven = true;
                    s.normalLevel = optionValue16(value);
                    break;
                case Keyword::kLvip:
                    s.levelsGiven = true;
                    s.bonusLevel = optionValue16(value);
                    break;
                case Keyword::kKil:
                    s.devalidationLevel = optionValue16(value);
                    break;
                case Keyword::kDel:
                    s.idleDaysLimit = optionValue16(value);
                    break;
                case Keyword::kFnor:
                    s.flagsGiven = true;
                    s.normalFlag = flagAt(value);
                    break;
                case Keyword::kFlow:
                    s.flagsGiven = true;
                    s.degradedFlag = flagAt(value);
                    break;
                case Keyword::kFvip:
                    // Leaves flagsGiven alone, unlike Fnor and Flow. A value that names no flag
                    // overwrites the initial exempt flag with an empty one.
                    s.exemptFlag = flagAt(value);
                    break;
            }
            // Leaves the keyword loop: one argument sets one option.
            break;
        }
    }
    return s;
}

void applyDefaults(RunSettings& s) {
    // Zero stands both for not given and for a typed 0, so the two end up alike. Negative values
    // are kept. Lnor25 alone yields levels 15, 25 and 50; with no level option all three stay 0.
    if (s.levelsGiven) {
        if (s.degradedLevel == 0) s.degradedLevel = 15;
        if (s.normalLevel == 0) s.normalLevel = 20;
        if (s.bonusLevel == 0) s.bonusLevel = 50;
    }
    if (s.ratioLimit == 0) s.ratioLimit = 10;
    if (s.idleDaysLimit == 0) s.idleDaysLimit = 1000;
}

}  // namespace quill
