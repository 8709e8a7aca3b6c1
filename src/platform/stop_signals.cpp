/*
 * Builds the stop message; its leading line break separates it from unfinished output.
 */
#include "platform/stop_signals.h"

namespace quill {

std::string stopLine(const char* stop) {
    return std::string("\nStopped by ") + stop +
           ": nothing was swapped; USERS.BBS, LASTREAD.BBS and COMBINED.BBS are as they were\n";
}

}  // namespace quill
