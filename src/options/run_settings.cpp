#include "options/run_settings.h"

#include <array>
#include <cstring>
#include <string>

#include "options/decimal.h"
#include "platform/console.h"
#include "userbase/records.h"

namespace quill {
namespace {

// Only this much of an argument is ever looked at.
constexpr std::size_t kArgumentMax = 57;

enum class Keyword { kLog, kRam, kLlow, kLnor, kLvip, kKil, kDel, kFnor, kFlow, kFvip };

struct KeywordEntry {
    const char* text;
    Keyword keyword;
};

// In the order they are tried; none is the beginning of another.
constexpr std::array<KeywordEntry, 10> kKeywords = {{{"log", Keyword::kLog},
                                                     {"ram", Keyword::kRam},
                                                     {"llow", Keyword::kLlow},
                                                     {"lnor", Keyword::kLnor},
                                                     {"lvip", Keyword::kLvip},
                                                     {"kil", Keyword::kKil},
                                                     {"del", Keyword::kDel},
                                                     {"fnor", Keyword::kFnor},
                                                     {"flow", Keyword::kFlow},
                                                     {"fvip", Keyword::kFvip}}};

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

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
    if (letter < 'a' || letter >= 'a' + kFlagSets) return flag;
    flag.index = static_cast<std::int16_t>(letter - 'a');
    std::int16_t number = optionValue16(text + 1);
    flag.bitNumber = static_cast<std::int16_t>(number - 1);
    if (number >= 1 && number <= 8) flag.mask = static_cast<std::uint8_t>(1u << (number - 1));
    return flag;
}

}  // namespace

RunSettings parseOptions(const std::vector<std::string_view>& arguments) {
    RunSettings s;
    for (auto it = arguments.rbegin(); it != arguments.rend(); ++it) {
        std::array<char, kArgumentMax + 1> work{};
        std::memcpy(work.data(), it->data(), std::min(it->size(), kArgumentMax));
        const char* arg = work.data();
        // The work area holds at most 57 characters, so each value offset lies inside it.
        for (const KeywordEntry& entry : kKeywords) {
            if (!startsWith(arg, entry.text)) continue;
            const char* value = arg + std::strlen(entry.text);
            switch (entry.keyword) {
                case Keyword::kLog:
                    s.log = true;
                    break;
                case Keyword::kRam:
                    s.ram = optionValue16(value);
                    break;
                case Keyword::kLlow:
                    s.levels = true;
                    s.llow = optionValue16(value);
                    break;
                case Keyword::kLnor:
                    s.levels = true;
                    s.lnor = optionValue16(value);
                    break;
                case Keyword::kLvip:
                    s.levels = true;
                    s.lvip = optionValue16(value);
                    break;
                case Keyword::kKil:
                    s.kil = optionValue16(value);
                    break;
                case Keyword::kDel:
                    s.del = optionValue16(value);
                    break;
                case Keyword::kFnor:
                    s.flags = true;
                    s.fnor = flagAt(value);
                    break;
                case Keyword::kFlow:
                    s.flags = true;
                    s.flow = flagAt(value);
                    break;
                case Keyword::kFvip:
                    s.fvip = flagAt(value);
                    break;
            }
            break;
        }
    }
    return s;
}

void applyDefaults(RunSettings& s) {
    if (s.levels) {
        if (s.llow == 0) s.llow = 15;
        if (s.lnor == 0) s.lnor = 20;
        if (s.lvip == 0) s.lvip = 50;
    }
    if (s.ram == 0) s.ram = 10;
    if (s.del == 0) s.del = 1000;
}

void showSyntaxScreen(Console& console, std::string_view invocationName) {
    console.clearScreen();
    std::string text = "\nSyntax:\n ";
    text.append(invocationName);
    text += " Ram3 Llow10 Lnor20 Lvip50 FnorD4 FlowC5 Del30 Kil5 FvipD1\n";
    text +=
        "\n       Ram3  ...> Ratio Calls/Messages        - ex: 3 calls per 1 ms"
        "\n       Llow10 ..> Degradation level           - ex: level 10 after"
        "\n       Lnor20 ..> Normal Level - Ratio OK     - ex: level 20"
        "\n       Lvip50 ..> Bouns Level - Ratio <= 1    - ex: level 50"
        "\n       FlowC5 ..> Flag to switch - High ratio - ex: Flag C5 ON - D4 OFF"
        "\n       FnorD4 ..> Flag to switch - Ratio OK   - ex: Flag D4 ON - C5 OFF"
        "\n       FvipD1 ..> THE UNTOUCHABLES            - ex: If Flag D4 ON"
        "\n       Del30 ...> # days without calling      - ex: 30"
        "\n       Kil5 ....> Devalidation level          - ex: 5 and less "
        "\n       Log .....> Write Ratio.log - Users message ratio ";
    console.writeOut(text);
}

}  // namespace quill
