#include "options/invocation.h"

#include <string>

#include "text/dos_names.h"
#include "userbase/iso_date.h"

namespace quill {
namespace {

bool digitsOnly(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

int number(std::string_view digits) {
    int n = 0;
    for (char c : digits)
        n = n * 10 + (c - '0');
    return n;
}

// Whether the text has the shape of a restore's target, a date "YYYY-MM-DD" or a kept
// folder's name "YYYYMMDD" or "YYYYMMDD.N", whatever its numbers are.
bool restoreTargetShape(std::string_view text) {
    if (text.size() == 10 && text[4] == '-' && text[7] == '-')
        return digitsOnly(text.substr(0, 4)) && digitsOnly(text.substr(5, 2)) &&
               digitsOnly(text.substr(8, 2));
    if (text.size() < 8 || !digitsOnly(text.substr(0, 8))) return false;
    return text.size() == 8 || (text[8] == '.' && digitsOnly(text.substr(9)));
}

// A target of that shape that names a day of the calendar (and a folder's number from 2 to
// 999, as the folders are named): a date no folder can have is refused, never searched for.
bool realRestoreTarget(std::string_view text) {
    const bool iso = text[4] == '-';
    const int year = number(text.substr(0, 4));
    const int month = number(text.substr(iso ? 5 : 4, 2));
    const int day = number(text.substr(iso ? 8 : 6, 2));
    if (!isCalendarDay(year, month, day)) return false;
    if (iso || text.size() == 8) return true;
    const std::string_view n = text.substr(9);
    return n[0] != '0' && n.size() <= 3 && number(n) >= 2;
}

// A switch's name typed without its dashes: no policy word, and the nightly job must not run
// in the place of what was meant. The switch meant, or empty for any other word.
std::string meantSwitch(const std::string& word) {
    const std::string name = word.substr(0, word.find('='));
    // The value typed is kept only where the switch takes one.
    const std::string value = word.substr(name.size());
    for (const char* known : {"restore", "keep"})
        if (name == known) return std::string("--") + known + value;
    for (const char* known : {"help", "version", "dry-run", "list"})
        if (name == known) return std::string("--") + known;
    if (name == "dryrun") return "--dry-run";
    return "";
}

const char* const kKeepRefusal = "--keep needs a number of generations from 0 to 999";
// `typed`, the switch and its value as the sysop typed them.
std::string restoreRefusal(const std::string& typed) {
    return typed +
           " names no date; give a date such as 2027-01-05 or a folder of QUILLM.HIS such as "
           "20270105.2";
}

bool isHelpWord(const std::string& word) {
    return word == "--help" || word == "-h" || word == "-?" || word == "/?" || word == "/h" ||
           word == "?";
}

// One pass over the command line's words, with what they decided so far.
class WordReader {
  public:
    explicit WordReader(const std::vector<std::string_view>& arguments) : arguments_(arguments) {}

    Invocation read() {
        for (at_ = 0; at_ < arguments_.size(); ++at_)
            readWord(arguments_[at_]);
        // A listing changes nothing: it wins over every mode that would.
        if (list_ && !decided_) invocation_.mode = Mode::kList;
        return invocation_;
    }

  private:
    void readWord(std::string_view argument) {
        const std::string word = lowerAscii(std::string(argument));
        if (isHelpWord(word)) {
            decide(Mode::kHelp);
        } else if (word == "--version") {
            decide(Mode::kVersion);
        } else if (word == "--restore" || word.rfind("--restore=", 0) == 0) {
            readRestore(argument, word);
        } else if (word == "--keep" || word.rfind("--keep=", 0) == 0) {
            readKeep(argument, word);
        } else if (word == "--dry-run") {
            invocation_.dryRun = true;
        } else if (word == "--list") {
            list_ = true;
        } else if (!word.empty() && (word[0] == '-' || word[0] == '/')) {
            refuse("unknown switch " + std::string(argument) + " " + kSwitchList);
        } else if (const std::string meant = meantSwitch(word); !meant.empty()) {
            refuse(std::string(argument) + " is no policy word; did you mean " + meant + "? " +
                   kSwitchList);
        } else {
            invocation_.policy.push_back(argument);
        }
    }

    // Of several help and version words the first decides.
    void decide(Mode mode) {
        if (!decided_) invocation_.mode = mode;
        decided_ = true;
    }

    void readRestore(std::string_view argument, const std::string& word) {
        if (!decided_) invocation_.mode = Mode::kRestore;
        std::string_view target;
        std::string typed(argument);
        if (word.size() > 9) {
            target = argument.substr(10);
        } else if (restoreTargetShape(next())) {
            // A date of its own, the switch's; any other word is the policy's.
            target = next();
            typed.append(1, ' ').append(target);
            ++at_;
        }
        if (!target.empty() && !(restoreTargetShape(target) && realRestoreTarget(target))) {
            refuse(restoreRefusal(typed));
            target = {};
        }
        // Told apart once, by their shape: a date has its dashes.
        if (!target.empty())
            invocation_.restoreTarget = {
                target[4] == '-' ? GenerationAsked::By::kDate : GenerationAsked::By::kFolder,
                std::string(target)};
    }

    void readKeep(std::string_view argument, const std::string& word) {
        std::string_view value;
        if (word.size() > 6) {
            value = argument.substr(7);
        } else if (!next().empty()) {
            value = next();
            ++at_;
        }
        if (digitsOnly(value) && value.size() <= 3) {
            invocation_.keep = std::stoul(std::string(value));
        } else {
            refuse(kKeepRefusal);
        }
    }

    // The word after the one being read, or none.
    std::string_view next() const {
        return at_ + 1 < arguments_.size() ? arguments_[at_ + 1] : std::string_view();
    }

    // Of several refused words the first decides.
    void refuse(std::string why) {
        if (invocation_.refusal.empty()) invocation_.refusal = std::move(why);
    }

    const std::vector<std::string_view>& arguments_;
    std::size_t at_ = 0;
    Invocation invocation_;
    bool decided_ = false;  // by a help or version word
    bool list_ = false;
};

}  // namespace

Invocation parseInvocation(const std::vector<std::string_view>& arguments) {
    return WordReader(arguments).read();
}

}  // namespace quill
