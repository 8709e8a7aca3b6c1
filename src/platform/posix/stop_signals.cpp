#include "platform/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace quill {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t terminal = -1;

// Only async-signal-safe calls: the colours back to the default, then out.
void stopNow(int signal) {
    static const char kReset[] = "\x1b[0m";
    if (terminal >= 0) (void)!::write(terminal, kReset, sizeof kReset - 1);
    ::_exit(128 + signal);
}

class PosixStopSignals final : public StopSignals {
  public:
    void hold() override {
        sigset_t set;
        sigemptyset(&set);
        for (int s : kStopSignals)
            sigaddset(&set, s);
        sigprocmask(SIG_BLOCK, &set, nullptr);
    }
};

}  // namespace

std::unique_ptr<StopSignals> installStopSignals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, nullptr);

    terminal = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    for (int s : kStopSignals) {
        struct sigaction before {};
        sigaction(s, nullptr, &before);
        if (before.sa_handler == SIG_IGN) continue;
        struct sigaction stop {};
        stop.sa_handler = stopNow;
        sigemptyset(&stop.sa_mask);
        sigaction(s, &stop, nullptr);
    }
    return std::make_unique<PosixStopSignals>();
}

}  // namespace quill
