// A run held at a system call: strace stops it there (inject=CALL:signal=SIGSTOP:when=N, with
// its trace written to a file by -o), the test acts while it is stopped, then lets it go on. No
// sleep guesses how long a run takes to get there, and no look at the process's state mistakes
// one of strace's own stops at each system call for the hold.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace quill::testing {

// The pid strace's trace in `log` says a SIGSTOP stopped ("PID --- stopped by SIGSTOP ---"),
// once it says so; -1 if it has not within `seconds`. Remove the log before the run starts.
inline pid_t waitUntilHeld(const std::filesystem::path& log, int seconds = 120) {
    const std::string stopped = " --- stopped by SIGSTOP ---";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) {
            const auto at = line.find(stopped);
            if (at == std::string::npos) continue;
            // strace pads the pid to a width of its own.
            std::string pid = line.substr(0, at);
            pid.erase(pid.find_last_not_of(' ') + 1);
            if (!pid.empty() && pid.find_first_not_of("0123456789") == std::string::npos)
                return static_cast<pid_t>(std::stol(pid));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
}

// Lets a held run go on.
inline void release(pid_t pid) {
    if (pid > 0) kill(pid, SIGCONT);
}

}  // namespace quill::testing
