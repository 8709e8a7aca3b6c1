// What the command line asks the program to do. Words beginning with "-" or "/" choose a mode,
// matched without regard to case anywhere among the arguments; the keyword options keep their
// meaning and any other word is ignored. No option begins with "-" or "/", so such a word that
// names no mode is a mistyped switch, and must not run the nightly job in its place.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "userbase/generation_asked.h"

namespace quill {

enum class Mode {
    kMaintain,  // the nightly run
    kHelp,      // --help, -h, -?, /?, /h or ?: the syntax screen
    kVersion,   // --version
    kRestore,   // --restore: a kept generation back in place
    kList,      // --list: what QUILLM.HIS and the .BAK files keep, nothing changed
};

// Kept generations a completed nightly run leaves when --keep does not say.
inline constexpr std::size_t kDefaultKeep = 7;

struct Invocation {
    Mode mode = Mode::kMaintain;
    bool dryRun = false;  // --dry-run: every check and evaluation, no file written
    // Why the command line is refused, after "Unable to start: ": the first word, in order,
    // that is a mistyped switch, a switch's name without its dashes ("restore"), or a switch
    // without a value it needs. Empty when there is none; help and version words win over it.
    std::string refusal;
    // --keep=N, or --keep N: kept generations a completed nightly run leaves, 0 to 999.
    std::size_t keep = kDefaultKeep;
    // --restore=DATE, or --restore DATE: "YYYY-MM-DD", or a kept folder "YYYYMMDD[.N]";
    // empty for the newest generation.
    GenerationAsked restoreTarget;
    // The words the policy reads: every argument but the values taken by switches.
    std::vector<std::string_view> policy;
};

// `arguments` after the program's own name. A help or version word wins over the others,
// and of several help and version words the first decides.
Invocation parseInvocation(const std::vector<std::string_view>& arguments);

// The switch list the messages and the help give.
inline constexpr const char* kSwitchList =
    "(the switches are --help, --version, --dry-run, --list, --restore and --keep)";

}  // namespace quill
