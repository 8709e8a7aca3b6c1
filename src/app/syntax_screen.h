// The syntax screen: the usage line and a line of help for every option, shown by a run
// without arguments; the help words add the switches beneath it.
#pragma once

#include <string_view>

namespace quill {

class Console;

// The usage and help text, after clearing the screen.
void showSyntaxScreen(Console& console, std::string_view invocationName);
// The switches, a line each with what it does, after the syntax screen.
void showSwitches(Console& console);

}  // namespace quill
