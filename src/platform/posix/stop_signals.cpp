/*
 * Ends a run on SIGINT, SIGTERM or SIGHUP from inside a signal handler, using only data laid out
 * beforehand. Installing fills the message buffers and opens the terminal first, and sets the
 * handlers last. The object it returns then changes what a signal meets: one call replaces the
 * table of files to remove, the other blocks the signals from then on. The handler and that object
 * share the file-level arrays, so the table is only rewritten while the signals are blocked.
 */
#include "platform/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/file_system.h"

namespace quill {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr const char* kStopNames[] = {"SIGINT", "SIGTERM", "SIGHUP"};

// Everything the handler needs, made before any signal may come: it may only make
// async-signal-safe calls, and builds nothing.
constexpr std::size_t kMostFiles = 16;
constexpr std::size_t kMostPath = 1024;
char removals[kMostFiles][kMostPath];
volatile sig_atomic_t removalCount = 0;
char lines[3][160];
std::size_t lineSizes[3];
volatile sig_atomic_t terminal = -1;

// _exit skips destructors and stdio buffers, which a handler may not touch; SIGINT, number 2,
// gives status 130.
void stopNow(int signal) {
    static const char kReset[] = "\x1b[0m";
    if (terminal >= 0) (void)!::write(terminal, kReset, sizeof kReset - 1);
    for (sig_atomic_t i = 0; i < removalCount; ++i)
        (void)::unlink(removals[i]);
    for (std::size_t i = 0; i < 3; ++i)
        if (kStopSignals[i] == signal) (void)!::write(2, lines[i], lineSizes[i]);
    ::_exit(128 + signal);
}

sigset_t stopSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kStopSignals)
        sigaddset(&set, s);
    return set;
}

class PosixStopSignals final : public StopSignals {
  public:
    void hold() override {
        const sigset_t set = stopSet();
        sigprocmask(SIG_BLOCK, &set, nullptr);
    }

    void removeOnStop(const std::vector<std::string>& paths) override {
        // A signal must not meet the list half written.
        const sigset_t set = stopSet();
        sigset_t before;
        sigprocmask(SIG_BLOCK, &set, &before);
        sig_atomic_t count = 0;
        for (const std::string& path : paths) {
            const std::string host = hostPath(path);
            // A path that does not fit is passed over without using a slot, so the table has no
            // gaps.
            if (count == static_cast<sig_atomic_t>(kMostFiles) || host.size() >= kMostPath)
                continue;
            std::memcpy(removals[count], host.c_str(), host.size() + 1);
            ++count;
        }
        removalCount = count;
        // Restoring the earlier mask, rather than unblocking, keeps the signals held if hold() was
        // called before.
        sigprocmask(SIG_SETMASK, &before, nullptr);
    }
};

}  // namespace

std::unique_ptr<StopSignals> installStopSignals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, nullptr);

    for (std::size_t i = 0; i < 3; ++i) {
        const std::string line = stopLine(kStopNames[i]);
        lineSizes[i] = std::min(line.size(), sizeof lines[i]);
        std::memcpy(lines[i], line.data(), lineSizes[i]);
    }
    terminal = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    for (int s : kStopSignals) {
        struct sigaction before {};
        sigaction(s, nullptr, &before);
        // Only signals not inherited as ignored get the handler.
        if (before.sa_handler == SIG_IGN) continue;
        struct sigaction stop {};
        stop.sa_handler = stopNow;
        sigemptyset(&stop.sa_mask);
        sigaction(s, &stop, nullptr);
    }
    return std::make_unique<PosixStopSignals>();
}

}  // namespace quill
