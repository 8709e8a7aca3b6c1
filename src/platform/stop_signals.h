// The signals that stop a run. SIGPIPE is ignored, so a closed reader of standard output never
// changes what the run does. SIGINT, SIGTERM and SIGHUP (on Windows Ctrl-C, Ctrl-Break and
// closing the console) end the run at once until hold() is called: the files the run said to
// remove are removed, the terminal's colours reset, a line says what the stop kept, and the
// status is 128 + the signal's number (130, 131, 129 on Windows). From the syncs and the
// journal before the swap's first rename on they wait until the program ends, so a swap
// always runs to its end. A signal the program inherits as ignored (nohup) stays ignored.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace quill {

class StopSignals {
  public:
    virtual ~StopSignals() = default;
    virtual void hold() = 0;
    // The files a stop removes: the run's temporaries and the files it created, as they are
    // now; each call replaces the list.
    virtual void removeOnStop(const std::vector<std::string>& paths) = 0;
};

// Installs the actions for the whole process; each host has its own.
std::unique_ptr<StopSignals> installStopSignals();

// What a stop says on the error stream, `stop` named as the host names it ("SIGINT",
// "Ctrl-C").
std::string stopLine(const char* stop);

}  // namespace quill
