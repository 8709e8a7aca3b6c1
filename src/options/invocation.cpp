/*
 * Turns the arguments into an Invocation in one pass from left to right, comparing lowercased
 * copies but keeping the words as typed for values, messages and the policy. Each word is tried as
 * a known switch first, then as an unknown one by its leading character, then as a switch name
 * without dashes; what is left goes to the policy. A refusal does not stop the pass, so a later
 * help or version word can still set the mode.
 */
#include "options/invocation.h"

#include <string>

#include "platform/dos_names.h"

namespace quill {
namespace {

bool digitsOnly(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// "YYYY-MM-DD" of a real date, or a kept folder's name "YYYYMMDD" or "YYYYMMDD.N" (N from 2).
bool restoreTargetForm(std::string_view text) {
    if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
        if (!digitsOnly(text.substr(0, 4)) || !digitsOnly(text.substr(5, 2)) ||
            !digitsOnly(text.substr(8, 2)))
            return false;
        const int month = (text[5] - '0') * 10 + (text[6] - '0');
        const int day = (text[8] - '0') * 10 + (text[9] - '0');
        return month >= 1 && month <= 12 && day >= 1 && day <= 31;
    }
    if (text.size() < 8 || !digitsOnly(text.substr(0, 8))) return false;
    if (text.size() == 8) return true;
    // At least nine characters are present here, so substr cannot throw, though "20261218." gives
    // an empty number; digitsOnly turns that down before number[0] is read. The suffix runs from 2
    // to 999 without leading zeros.
    const std::string_view number = text.substr(9);
    return text[8] == '.' && digitsOnly(number) && number[0] != '0' && number.size() <= 3 &&
           !(number.size() == 1 && number[0] == '1');
}

// A switch's name typed without its dashes: no policy word, and the nightly job must not run
// in the place of what was meant. The switch meant, or empty for any other word.
std::string meantSwitch(const std::string& word) {
    // Without a "=", find gives npos and the name is the whole word. "keep=3" splits into "keep"
    // and "=3" and comes back as "--keep=3".
    const std::string name = word.substr(0, word.find('='));
    const bool valued = name.size() < word.size();
    for (const char* known : {"help", "version", "restore", "dry-run", "keep"})
        if (name == known)
            return std::string("--") + known + (valued ? word.substr(name.size()) : "");
    // Kept out of the loop because the suggestion is not simply the typed name with dashes in
    // front.
    if (name == "dryrun") return "--dry-run" + (valued ? word.substr(name.size()) : "");
    return "";
}

const char* const kKeepRefusal = "--keep needs a number of generations from 0 to 999";
const char* const kRestoreRefusal =
    "--restore needs a date as YYYY-MM-DD, or a folder of QUILLM.HIS as YYYYMMDD or "
    "YYYYMMDD.N";

}  // namespace

Invocation parseInvocation(const std::vector<std::string_view>& arguments) {
    Invocation invocation;
    // Restore may set the mode only while this is false, and setting it does not make this true.
    // So help wins on either side of --restore, and a second help or version word changes nothing.
    bool decided = false;  // by a help or version word
    // Keeps the first reason and drops later ones.
    auto refuse = [&invocation](std::string why) {
        if (invocation.refusal.empty()) invocation.refusal = std::move(why);
    };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        const std::string word = lowerAscii(std::string(argument));
        // Empty when this is the last argument, which the value checks below treat as no value.
        const std::string_view next = i + 1 < arguments.size() ? arguments[i + 1] : "";
        if (word.empty()) {
            invocation.policy.push_back(argument);
            continue;
        }
        if (word == "--help" || word == "-h" || word == "-?" || word == "/?" || word == "/h" ||
            word == "?") {
            if (!decided) invocation.mode = Mode::kHelp;
            decided = true;
        } else if (word == "--version") {
            if (!decided) invocation.mode = Mode::kVersion;
            decided = true;
        } else if (word == "--restore" || word.rfind("--restore=", 0) == 0) {
            if (!decided) invocation.mode = Mode::kRestore;
            std::string_view target;
            // "--restore" is 9 characters, so a longer word has its "=" at index 9 and its value
            // from 10. "--restore=" with nothing after it is refused, while a bare "--restore"
            // leaves the target empty.
            if (word.size() > 9) {
                target = argument.substr(10);
                if (!restoreTargetForm(target)) {
                    refuse(kRestoreRefusal);
                    target = {};
                }
            } else if (restoreTargetForm(next)) {
                // The next word is taken only if it has the form of a target; in "--restore Ram3"
                // it stays for the policy.
                target = next;
                ++i;  // the date is the switch's own
            }
            invocation.restoreTarget = std::string(target);
        } else if (word == "--keep" || word.rfind("--keep=", 0) == 0) {
            std::string_view value;
            if (word.size() > 6) {
                value = argument.substr(7);
            } else if (!next.empty()) {
                // Unlike --restore, this switch needs a value, so the next word is consumed
                // whatever it looks like: "--keep Ram3" is refused and Ram3 does not reach the
                // policy.
                value = next;
                ++i;
            }
            // The limit of three digits gives the maximum of 999 and keeps stoul within range. A
            // refused value leaves keep as it was.
            if (digitsOnly(value) && value.size() <= 3) {
                invocation.keep = std::stoul(std::string(value));
            } else {
                refuse(kKeepRefusal);
            }
        } else if (word == "--dry-run") {
            invocation.dryRun = true;
        } else if (word[0] == '-' || word[0] == '/') {
            // Has to come after the known switches, which begin with the same characters.
            refuse("unknown switch " + std::string(argument) + " " + kSwitchList);
        } else if (const std::string meant = meantSwitch(word); !meant.empty()) {
            refuse(std::string(argument) + " is no policy word; did you mean " + meant + "? " +
                   kSwitchList);
        } else {
            // The policy holds views into the caller's text, which must outlive the Invocation;
            // restoreTarget is a copy.
            invocation.policy.push_back(argument);
        }
    }
    return invocation;
}

}  // namespace quill
