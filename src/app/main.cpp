#include <string_view>
#include <vector>

#include "app/run_maintenance.h"
#include "platform/clock.h"
#include "platform/posix_file_system.h"
#include "platform/stop_signals.h"
#include "platform/terminal_console.h"

int main(int argc, char** argv) {
    auto stops = quill::installStopSignals();
    std::vector<std::string_view> arguments(argv, argv + argc);
    auto fs = quill::makePosixFileSystem();
    auto console = quill::makeTerminalConsole();
    auto clock = quill::makeSystemClock();
    quill::Platform platform{*fs, *console, *clock, stops.get()};
    return quill::runMaintenance(arguments, platform);
}
