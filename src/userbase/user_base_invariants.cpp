#include "userbase/invariant_check.h"
#include "userbase/update_core.h"

namespace quill {

namespace {

// Whether the inputs opened so far are files of their own: no two give the same file.
[[maybe_unused]] bool distinctFiles(const std::vector<NamedInfo>& inputs) {
    for (std::size_t i = 0; i < inputs.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (sameFile(inputs[i].second, inputs[j].second)) return false;
    return true;
}

template <class Files>
[[maybe_unused]] bool allOpen(const Files& files) {
    for (const auto& file : files)
        if (!file) return false;
    return true;
}

template <class Files>
[[maybe_unused]] bool noneOpen(const Files& files) {
    for (const auto& file : files)
        if (file) return false;
    return true;
}

}  // namespace

void UpdateCore::checkInvariants([[maybe_unused]] Stage stage,
                                 [[maybe_unused]] const CommitOutcome* outcome) const {
#if defined(QUILL_CHECK_INVARIANTS) && QUILL_CHECK_INVARIANTS
    // Every stage is reached after begin: the lock held, the names found, the record read.
    QUILL_INVARIANT(1, lock_.held());
    QUILL_INVARIANT(2, generationRecord_.has_value() && kept_.has_value());
    // Whatever a stop cut short was settled before: what the update goes on from is no
    // journal.
    QUILL_INVARIANT(
        2, !generationRecord_->previous() ||
               generationRecord_->previous()->state != GenerationRecord::State::kSwapUnderWay);
    const bool restore = mode_ == Mode::kRestore || mode_ == Mode::kRestorePreview;
    switch (stage) {
        case Stage::kInputsOpen:
            QUILL_INVARIANT(3, !restore && allOpen(live_));
            break;
        case Stage::kRestoreReady:
            // The six record files, the .BAK files first, none another name of one before it.
            QUILL_INVARIANT(3, restore && allOpen(live_) && allOpen(backupInputs_));
            QUILL_INVARIANT(3, inputs_.size() == 6 && distinctFiles(inputs_));
            break;
        case Stage::kOutputsOpen:
            QUILL_INVARIANT(3,
                            mode_ == Mode::kNightlyRun && outputs_.size() >= kRecordFiles.size());
            // The .BAK files were emptied: no record may still say they hold a generation.
            QUILL_INVARIANT(4, !generationRecord_->previous());
            break;
        case Stage::kWritten:
            QUILL_INVARIANT(5, outputs_.finished());
            QUILL_INVARIANT(4, !generationRecord_->previous());
            break;
        case Stage::kCommitted:
            if (outcome && outcome->end != CommitOutcome::End::kNotStarted) {
                // Renames were made: the inputs were closed first (an open file cannot be
                // renamed on Windows), and no stop may remove the .BAK files any more.
                QUILL_INVARIANT(8, noneOpen(live_) && noneOpen(backupInputs_));
                QUILL_INVARIANT(9, mode_ == Mode::kRestore || outputs_.joinedTheSwap());
            }
            break;
    }
#endif
}

}  // namespace quill
