// What Windows's console control handler does for one event, apart from ending the process:
// for a test to call, since the handler itself ends it.
#pragma once

#include <windows.h>

namespace quill {

// Ctrl-C, Ctrl-Break or the console closing before hold(): removes the files the run said to,
// writes the stop's line on the error stream, and gives the status to end with (130, 131,
// 129); 0 once held (the event is ignored), -1 for any other event (not ours to handle).
int stopFor(DWORD event);

}  // namespace quill
