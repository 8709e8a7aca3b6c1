#include "options/invocation.h"

#include <string>

#include "platform/dos_names.h"

namespace quill {

Invocation parseInvocation(const std::vector<std::string_view>& arguments) {
    Invocation invocation;
    bool decided = false;  // by a help or version word
    for (std::string_view argument : arguments) {
        const std::string word = lowerAscii(std::string(argument));
        if (word.empty()) continue;
        if (word == "--help" || word == "-h" || word == "-?" || word == "/?" || word == "/h") {
            if (!decided) invocation.mode = Mode::kHelp;
            decided = true;
        } else if (word == "--version") {
            if (!decided) invocation.mode = Mode::kVersion;
            decided = true;
        } else if (word == "--restore") {
            if (!decided) invocation.mode = Mode::kRestore;
        } else if (word == "--dry-run") {
            invocation.dryRun = true;
        } else if ((word[0] == '-' || word[0] == '/') && invocation.unknownSwitch.empty()) {
            invocation.unknownSwitch = std::string(argument);
        }
    }
    return invocation;
}

}  // namespace quill
