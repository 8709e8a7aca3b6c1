// What the command line asks the program to do. Words beginning with "-" or "/" choose a mode,
// matched without regard to case anywhere among the arguments; the keyword options keep their
// meaning and any other word is ignored. No option begins with "-" or "/", so such a word that
// names no mode is a mistyped switch, and must not run the nightly job in its place.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quill {

enum class Mode {
    kMaintain,  // the nightly run
    kHelp,      // --help, -h, -?, /? or /h: the syntax screen
    kVersion,   // --version
    kRestore,   // --restore: the previous generation back in place
};

struct Invocation {
    Mode mode = Mode::kMaintain;
    bool dryRun = false;  // --dry-run: every check and evaluation, no file written
    // The first word that begins with "-" or "/" and is none of the switches, as written;
    // empty when there is none. Help and version words win over it.
    std::string unknownSwitch;
};

// `arguments` after the program's own name. A help or version word wins over the others,
// and of several help and version words the first decides.
Invocation parseInvocation(const std::vector<std::string_view>& arguments);

}  // namespace quill
