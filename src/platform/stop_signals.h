// The signals that stop a run. SIGPIPE is ignored, so a closed reader of standard output never
// changes what the run does. SIGINT, SIGTERM and SIGHUP end the run at once, with the
// terminal's colours reset and the status 128 + the signal's number, until hold() is called:
// from the syncs and the journal before the swap's first rename on they wait until the program
// ends, so a swap always runs to its end. A signal the program inherits as ignored (nohup) stays
// ignored.
#pragma once

#include <memory>

namespace quill {

class StopSignals {
  public:
    virtual ~StopSignals() = default;
    virtual void hold() = 0;
};

// Installs the actions for the whole process; each host has its own.
std::unique_ptr<StopSignals> installStopSignals();

}  // namespace quill
