/*
 * Builds the console, clock, file system and stop signals of the host, then gives them to one
 * maintenance run whose result becomes the exit status.
 */
#include <string_view>
#include <vector>

#include "app/run_maintenance.h"
#include "platform/host.h"

int main(int argc, char** argv) {
    auto stops = quill::installStopSignals();
    std::vector<std::string_view> arguments(argv, argv + argc);
    auto fs = quill::makeHostFileSystem();
    auto console = quill::makeHostConsole();
    auto clock = quill::makeSystemClock();
    quill::Platform platform{*fs, *console, *clock, stops.get()};
    return quill::runMaintenance(arguments, platform);
}
