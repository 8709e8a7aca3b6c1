// One maintenance run from start to exit status. Everything the run touches on the machine
// comes through `Platform`, so a whole run can take place in a test.
#pragma once

#include <string_view>
#include <vector>

namespace quill {

class Clock;
class Console;
class FileSystem;
class StopSignals;

struct Platform {
    FileSystem& fs;
    Console& console;
    Clock& clock;
    StopSignals* stops = nullptr;  // none in a run inside a test
};

// Exit statuses.
constexpr int kExitDone = 0;        // the syntax screen, or a run whose swap completed
constexpr int kExitNotSwapped = 1;  // stopped before the swap: every .BBS file untouched
// The swap did not complete, or the directory sync after it failed, or MAINT.TMP was found.
constexpr int kExitSwapFailed = 255;

// `arguments` as the system gives them, the program's own name first.
int runMaintenance(const std::vector<std::string_view>& arguments, Platform& platform);

}  // namespace quill
