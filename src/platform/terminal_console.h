// The real console: direct writes go to the controlling terminal as ANSI sequences and UTF-8,
// standard output and the error stream to file descriptors 1 and 2. Without a terminal (cron,
// CI) direct writes are dropped and the run goes on.
#pragma once

#include <memory>

#include "platform/console.h"

namespace quill {

// Resets the terminal's colours when destroyed, so the shell prompt is not left coloured.
std::unique_ptr<Console> makeTerminalConsole();

}  // namespace quill
