#include <gtest/gtest.h>

#include "platform/testing/memory_file_system.h"
#include "support/memory_board.h"
#include "userbase/update_core.h"

namespace quill {
namespace {

using testing::exampleUsers;
using testing::makeUserBase;
using Stage = UpdateCore::Stage;

class UpdateInvariantsDeathTest : public ::testing::Test {
  protected:
    void SetUp() override {
#if !defined(QUILL_CHECK_INVARIANTS) || !QUILL_CHECK_INVARIANTS
        GTEST_SKIP() << "a user's build leaves the invariant checks out";
#endif
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        testing::layOutBoard(fs_, makeUserBase(exampleUsers()));
    }

    MemoryFileSystem fs_;
    ClockReading now_{1990, 11, 6, 2, 30, 5, 2};
};

// The checks look at the state a step left, so a stage handed out in a state its rules forbid
// stops the program there, naming the rule; a sound state passes.
TEST_F(UpdateInvariantsDeathTest, AStageInAStateItsRulesForbidStopsTheProgramNamingTheRule) {
    UpdateCore fresh(fs_, now_, nullptr);
    EXPECT_DEATH(fresh.checkInvariants(Stage::kInputsOpen), "invariant 1 broken: lock_.held\\(\\)");

    UpdateCore core(fs_, now_, nullptr);
    auto inputs = core.openInputs(UserBaseUpdate::Effect::kChanges);
    ASSERT_TRUE(inputs) << inputs.stop().problems.at(0);
    core.checkInvariants(Stage::kInputsOpen);
    // Inputs open but no output gathered, emptied or finished.
    EXPECT_DEATH(core.checkInvariants(Stage::kOutputsOpen), "invariant 3 broken");
    EXPECT_DEATH(core.checkInvariants(Stage::kWritten), "invariant 5 broken");
    // A nightly run's inputs are not a restore's six files.
    EXPECT_DEATH(core.checkInvariants(Stage::kRestoreReady), "invariant 3 broken");
}

TEST_F(UpdateInvariantsDeathTest, RenamesWithAnInputStillOpenAreCaught) {
    UpdateCore core(fs_, now_, nullptr);
    auto inputs = core.openInputs(UserBaseUpdate::Effect::kChanges);
    ASSERT_TRUE(inputs);
    CommitOutcome renamed;
    renamed.end = CommitOutcome::End::kComplete;
    EXPECT_DEATH(core.checkInvariants(Stage::kCommitted, &renamed), "invariant 8 broken");
    CommitOutcome untouched;  // nothing renamed: the inputs may stay open
    core.checkInvariants(Stage::kCommitted, &untouched);
}

}  // namespace
}  // namespace quill
