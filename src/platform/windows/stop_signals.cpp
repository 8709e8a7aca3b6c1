#include "platform/stop_signals.h"

#include <windows.h>

#include "platform/windows/stop_event.h"
#include "platform/windows/windows_text.h"

namespace quill {
namespace {

// The handler runs on a thread of its own, while the run's own thread may be changing the list
// of files to remove.
CRITICAL_SECTION guard;
std::vector<std::wstring> removals;
bool held = false;

struct Stop {
    DWORD event;
    const char* name;
    int status;
};
constexpr Stop kStops[] = {
    {CTRL_C_EVENT, "Ctrl-C", 130},
    {CTRL_BREAK_EVENT, "Ctrl-Break", 131},
    {CTRL_CLOSE_EVENT, "closing the console", 129},
};

BOOL WINAPI stopNow(DWORD event) {
    const int status = stopFor(event);
    if (status < 0) return FALSE;
    if (status > 0) ::ExitProcess(static_cast<UINT>(status));
    return TRUE;
}

class WindowsStopSignals final : public StopSignals {
  public:
    void hold() override {
        ::EnterCriticalSection(&guard);
        held = true;
        ::LeaveCriticalSection(&guard);
    }
    void removeOnStop(const std::vector<std::string>& paths) override {
        ::EnterCriticalSection(&guard);
        removals.clear();
        for (const std::string& path : paths)
            removals.push_back(wideFromCp437(path));
        ::LeaveCriticalSection(&guard);
    }
};

}  // namespace

int stopFor(DWORD event) {
    const Stop* stop = nullptr;
    for (const Stop& s : kStops)
        if (s.event == event) stop = &s;
    if (!stop) return -1;
    ::EnterCriticalSection(&guard);
    if (held) {
        // From the journal on the swap runs to its end: Ctrl-C and Ctrl-Break are ignored;
        // closing the window cannot be refused, and the journal lets the next run end what it
        // cut short.
        ::LeaveCriticalSection(&guard);
        return 0;
    }
    for (const std::wstring& path : removals)
        ::DeleteFileW(path.c_str());
    ::LeaveCriticalSection(&guard);
    const std::string line = stopLine(stop->name);
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()),
                &written, nullptr);
    return stop->status;
}

std::unique_ptr<StopSignals> installStopSignals() {
    ::InitializeCriticalSection(&guard);
    ::SetConsoleCtrlHandler(stopNow, TRUE);
    return std::make_unique<WindowsStopSignals>();
}

}  // namespace quill
