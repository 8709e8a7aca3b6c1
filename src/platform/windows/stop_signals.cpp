#include "platform/stop_signals.h"

#include <windows.h>

namespace quill {
namespace {

// Ctrl-C and Ctrl-Break end the run at once until hold(); from then on they are ignored, so a
// swap always runs to its end. Closing the console window cannot be refused on Windows.
BOOL WINAPI ignoreBreak(DWORD event) {
    return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

class WindowsStopSignals final : public StopSignals {
  public:
    void hold() override { ::SetConsoleCtrlHandler(ignoreBreak, TRUE); }
};

}  // namespace

std::unique_ptr<StopSignals> installStopSignals() {
    return std::make_unique<WindowsStopSignals>();
}

}  // namespace quill
