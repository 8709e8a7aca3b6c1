#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/host.h"
#include "text/cp437.h"

namespace quill {
namespace {

// Text-attribute colour numbers follow the PC's blue-green-red bit order; ANSI's follow
// red-green-blue, so 2 (green) is SGR 32 and 3 (cyan) SGR 36.
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

class TerminalConsole final : public Console {
  public:
    TerminalConsole()
        : tty_(::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC)),
          outIsTerminal_(::isatty(STDOUT_FILENO) == 1) {}

    ~TerminalConsole() override {
        std::fflush(stdout);
        if (tty_ >= 0) {
            if (coloured_) sendToTerminal("\x1b[0m");
            ::close(tty_);
        }
    }

    void clearScreen() override {
        if (tty_ < 0) return;
        std::fflush(stdout);
        sendToTerminal(sgr() + "\x1b[2J\x1b[H");
    }

    void setForeground(std::uint8_t colour) override { foreground_ = colour & 0x0F; }

    void setAttribute(std::uint8_t attribute) override {
        foreground_ = attribute & 0x0F;
        background_ = (attribute >> 4) & 0x07;
        blink_ = (attribute & 0x80) != 0;
    }

    void writeDirect(std::string_view text) override {
        if (tty_ < 0) return;
        std::fflush(stdout);
        sendToTerminal(sgr() + cp437ToUtf8(text));
    }

    bool showsDirect() const override { return tty_ >= 0; }
    bool outIsTerminal() const override { return outIsTerminal_; }

    void writeOut(std::string_view text) override {
#if defined(__GLIBC__)
        // One call per examined user: without the stream lock, as nothing else writes here.
        const std::size_t written = fwrite_unlocked(text.data(), 1, text.size(), stdout);
#else
        const std::size_t written = std::fwrite(text.data(), 1, text.size(), stdout);
#endif
        if (written != text.size() && outError_ == 0) outError_ = errno;
        if (outIsTerminal_ && std::fflush(stdout) != 0 && outError_ == 0) outError_ = errno;
    }

    Status finishOut() override {
        if (std::fflush(stdout) != 0 && outError_ == 0) outError_ = errno;
        return outError_ == 0 ? Status() : Status::fromErrno(outError_);
    }

    void writeErr(std::string_view text) override {
        std::fflush(stdout);
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    }

  private:
    // The SGR sequence of the current attribute; -1 parts keep the terminal's own colours.
    std::string sgr() {
        std::string s = "\x1b[0";
        if (foreground_ >= 0) {
            if (foreground_ & 0x08) s += ";1";
            s += ";3" + std::to_string(kAnsiOfPc[foreground_ & 0x07]);
            coloured_ = true;
        }
        if (background_ >= 0) {
            s += ";4" + std::to_string(kAnsiOfPc[background_]);
            coloured_ = true;
        }
        if (blink_) s += ";5";
        return s + "m";
    }

    void sendToTerminal(const std::string& bytes) {
        const char* p = bytes.data();
        std::size_t left = bytes.size();
        while (left > 0) {
            ssize_t n = ::write(tty_, p, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;  // a terminal that went away does not stop the run
            p += n;
            left -= static_cast<std::size_t>(n);
        }
    }

    int tty_;
    bool outIsTerminal_;
    int outError_ = 0;  // the first failure of a write to standard output
    int foreground_ = -1;
    int background_ = -1;
    bool blink_ = false;
    bool coloured_ = false;
};

}  // namespace

std::unique_ptr<Console> makeHostConsole() {
    return std::make_unique<TerminalConsole>();
}

}  // namespace quill
