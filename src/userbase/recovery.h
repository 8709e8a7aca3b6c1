// Carries out what planRecovery (recovery_plan.h) decides about a journal an interrupted swap
// left, or for a dry run says what the next run will do first.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "userbase/generation_record_store.h"
#include "userbase/kept_generations.h"
#include "userbase/recovery_plan.h"
#include "userbase/update_stop.h"

namespace quill {

struct [[nodiscard]] Recovered {
    UpdateStop stop;  // why the run cannot go on
    bool restoreFinished = false;
    // For the error stream: what was done, e.g. that an earlier swap was undone.
    std::vector<std::string> notices;
    // For a dry run, on standard output: what the next run does first and then goes on.
    std::vector<std::string> firstSteps;
};

// Makes the plan's renames, then writes the generation record it leaves. Every failure leaves the
// journal, for the next run to plan again.
// A restore of a kept generation, finished, has `kept` remove the folder it emptied.
Recovered recover(FileSystem& fs, const SwapNames& names, GenerationRecordStore& store,
                  KeptGenerations& kept, const GenerationRecord& journal, const RecoveryPlan& plan);
// Changes nothing: what `plan` would do, as a dry run says it. A plan after which the run goes
// on takes the generation record it would write as the one found.
Recovered previewRecovery(GenerationRecordStore& store, const GenerationRecord& journal,
                          const RecoveryPlan& plan);

}  // namespace quill
