// The machine's own file system, console, clock and stop signals: one implementation for each
// host, chosen by the build (posix/ or windows/). Nothing above the platform layer includes
// more of a host than this.
#pragma once

#include <memory>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/stop_signals.h"

namespace quill {

std::unique_ptr<FileSystem> makeHostFileSystem();
// Direct writes go to the terminal or console window when there is one and are dropped
// otherwise; its colours are put back when it is destroyed.
std::unique_ptr<Console> makeHostConsole();
// The local time of the machine.
std::unique_ptr<Clock> makeSystemClock();

}  // namespace quill
