/*
 * Gives the program its console on Windows over two separate paths. Colours, clearing and direct
 * text go to a handle opened on the console itself, so they reach the screen even when standard
 * output is redirected; the two streams go through the standard handles as bytes with DOS line
 * ends. Without a usable console the screen calls do nothing, while the streams still work. A
 * failed write to standard output is remembered and reported only by finishOut().
 */
#include <windows.h>

#include <string>

#include "platform/host.h"
#include "platform/windows/windows_text.h"

namespace quill {
namespace {

// Writes to a standard handle whatever it is (console, file or pipe); a handle that fails or
// is missing does not stop the run. Returns the error that stopped the writing, or 0.
DWORD writeHandle(DWORD which, std::string_view bytes) {
    HANDLE handle = ::GetStdHandle(which);
    // A missing handle counts as success, so finishOut() reports no error for it.
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return 0;
    while (!bytes.empty()) {
        DWORD n = 0;
        if (!::WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr))
            return ::GetLastError();
        // A write that succeeds but takes no bytes would otherwise repeat this loop forever.
        if (n == 0) return ERROR_WRITE_FAULT;
        bytes.remove_prefix(n);
    }
    return 0;
}

// Lines end in CR LF on standard output and the error stream, as DOS programs wrote them.
std::string dosLines(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

class WindowsConsole final : public Console {
  public:
    WindowsConsole()
        : console_(::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                 nullptr)) {
        // Asked once: the line of every shown user asks again.
        DWORD mode = 0;
        // GetConsoleMode succeeds only on a console handle, so a file or a pipe gives false here.
        outIsTerminal_ = ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
        CONSOLE_SCREEN_BUFFER_INFO info{};
        // A handle whose screen buffer can't be queried is closed and marked invalid, so the other
        // methods need to test console_ alone.
        if (console_ != INVALID_HANDLE_VALUE && ::GetConsoleScreenBufferInfo(console_, &info)) {
            original_ = attribute_ = static_cast<std::uint8_t>(info.wAttributes & 0xFF);
        } else if (console_ != INVALID_HANDLE_VALUE) {
            ::CloseHandle(console_);
            console_ = INVALID_HANDLE_VALUE;
        }
    }

    ~WindowsConsole() override {
        if (console_ == INVALID_HANDLE_VALUE) return;
        ::SetConsoleTextAttribute(console_, original_);
        ::CloseHandle(console_);
    }

    void clearScreen() override {
        if (console_ == INVALID_HANDLE_VALUE) return;
        CONSOLE_SCREEN_BUFFER_INFO info{};
        if (!::GetConsoleScreenBufferInfo(console_, &info)) return;
        // The whole buffer is cleared, not just the visible window: 80 columns by 300 lines make
        // 24000 cells. They take attribute_, so a colour meant for the cleared screen must be set
        // first.
        const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
        DWORD written = 0;
        const COORD origin{0, 0};
        ::FillConsoleOutputCharacterW(console_, L' ', cells, origin, &written);
        ::FillConsoleOutputAttribute(console_, attribute_, cells, origin, &written);
        ::SetConsoleCursorPosition(console_, origin);
    }

    void setForeground(std::uint8_t colour) override {
        // The high four bits, the background, stay: 0x17 with colour 3 gives 0x13.
        setAttribute(static_cast<std::uint8_t>((attribute_ & 0xF0) | (colour & 0x0F)));
    }

    // The console takes the PC's attribute byte as it is.
    void setAttribute(std::uint8_t attribute) override {
        // Kept even without a console, since setForeground() builds on it.
        attribute_ = attribute;
        if (console_ != INVALID_HANDLE_VALUE) ::SetConsoleTextAttribute(console_, attribute_);
    }

    void writeDirect(std::string_view text) override {
        if (console_ == INVALID_HANDLE_VALUE) return;
        const std::wstring wide = consoleText(text);
        DWORD written = 0;
        ::WriteConsoleW(console_, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    }

    bool showsDirect() const override { return console_ != INVALID_HANDLE_VALUE; }
    bool outIsTerminal() const override { return outIsTerminal_; }

    bool namesInCp437() const override { return !outIsTerminal(); }

    void writeOut(std::string_view text) override {
        const DWORD error = writeHandle(STD_OUTPUT_HANDLE, dosLines(text));
        // The first error stays: later writes are still tried, but neither their success nor
        // another error replaces it.
        if (outError_ == 0) outError_ = error;
    }
    void writeErr(std::string_view text) override {
        (void)writeHandle(STD_ERROR_HANDLE, dosLines(text));
    }
    Status finishOut() override { return outError_ == 0 ? Status() : windowsError(outError_); }

  private:
    DWORD outError_ = 0;
    bool outIsTerminal_ = false;
    HANDLE console_;
    std::uint8_t original_ = 0x07;
    std::uint8_t attribute_ = 0x07;
};

}  // namespace

std::unique_ptr<Console> makeHostConsole() {
    return std::make_unique<WindowsConsole>();
}

}  // namespace quill
