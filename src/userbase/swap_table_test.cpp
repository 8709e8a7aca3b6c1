#include "userbase/swap_table.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/testing/faulty_file_system.h"
#include "platform/testing/memory_file_system.h"

namespace quill {
namespace {

const char* const kAllUndone =
    "Every rename was undone: USERS.BBS, LASTREAD.BBS and COMBINED.BBS are as they were";

void addGenerations(MemoryFileSystem& fs) {
    for (const RecordFilePair& pair : kRecordFiles) {
        fs.addFile(pair.live, std::string("old ") + pair.live);
        fs.addFile(pair.backup, std::string("new ") + pair.live);
    }
}

// "old" when every .BBS name holds the user base from before the run, "new" when every one
// holds the run's records, "mixed" otherwise.
std::string generation(const MemoryFileSystem& fs) {
    int olds = 0, news = 0;
    for (const RecordFilePair& pair : kRecordFiles) {
        auto live = fs.contents(pair.live);
        auto backup = fs.contents(pair.backup);
        if (live == "old " + std::string(pair.live) && backup == "new " + std::string(pair.live))
            ++olds;
        if (live == "new " + std::string(pair.live) && backup == "old " + std::string(pair.live))
            ++news;
    }
    return olds == 3 ? "old" : news == 3 ? "new" : "mixed";
}

// The table's states: each name holds one file or none, every file is under exactly one name,
// and at the end each pair is exchanged with MAINT.TMP free again.
TEST(SwapTable, EveryStepMovesOneFileAndTheLastLeavesEachPairExchanged) {
    for (std::size_t made = 0; made <= kSwapSteps.size(); ++made) {
        const SwapLayout layout = layoutAfter(made);
        std::array<int, 6> seen{};
        for (int f : layout)
            if (f != kNoFile) ++seen[static_cast<std::size_t>(f)];
        EXPECT_EQ(seen, (std::array<int, 6>{1, 1, 1, 1, 1, 1})) << made;
    }
    EXPECT_EQ(layoutAfter(9), (SwapLayout{1, 0, 3, 2, 5, 4, kNoFile, kNoFile, kNoFile, kNoFile}));
    // Between its link and its unlink a step shows its file under both its names.
    EXPECT_EQ(layoutLinked(1), (SwapLayout{1, 1, 2, 3, 4, 5, 0, kNoFile, kNoFile, kNoFile}));
    // A kept generation's restore first moves its files from their folder to the .BAK names,
    // which then hold what a restore of the .BAK files begins with.
    const SwapTable& kept = SwapTable::of(SwapTable::From::kKeptFolder);
    EXPECT_EQ(kept.steps.size(), 12u);
    EXPECT_EQ(kept.after(3), SwapTable::of(SwapTable::From::kBackups).start);
    EXPECT_EQ(kept.after(12), layoutAfter(9));
    EXPECT_EQ(swapNameText(3), std::string("LASTREAD.BAK"));
    EXPECT_EQ(swapNameText(kTemporaryName), std::string("MAINT.TMP"));
}

TEST(SwapTable, MovingThroughTheStepsAndBackRestoresEveryName) {
    MemoryFileSystem fs;
    addGenerations(fs);
    const SwapNames paths = swapNames(UserBaseNames::asWritten());
    const SwapTable& table = SwapTable::of(SwapTable::From::kBackups);
    std::vector<std::string> problems;
    EXPECT_EQ(moveThrough(fs, paths, table, 0, 4, problems), 4u);
    EXPECT_EQ(fs.contents("USERS.BBS"), "new USERS.BBS");
    EXPECT_EQ(fs.contents("MAINT.TMP"), "old LASTREAD.BBS");
    EXPECT_EQ(moveThrough(fs, paths, table, 4, 0, problems), 0u);
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(generation(fs), "old");
    // A step that cannot be made stops the walk where it is.
    fs.addFile("MAINT.TMP", "in the way");
    EXPECT_EQ(moveThrough(fs, paths, table, 0, 9, problems), 0u);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0], "Unable to rename USERS.BBS to MAINT.TMP: File exists");
}

TEST(SwapTable, ExchangesEveryPairAndLeavesNoTemporary) {
    MemoryFileSystem fs;
    addGenerations(fs);
    SwapOutcome o = swapUserBase(fs, UserBaseNames::asWritten());
    EXPECT_TRUE(o.complete());
    EXPECT_TRUE(o.problems.empty());
    EXPECT_EQ(generation(fs), "new");
    EXPECT_FALSE(fs.exists("MAINT.TMP"));
    EXPECT_EQ(fs.renames().size(), 9u);
}

TEST(SwapTable, ALeftoverTemporaryChangesNothing) {
    MemoryFileSystem fs;
    addGenerations(fs);
    fs.addFile("MAINT.TMP", "leftover");
    SwapOutcome o = swapUserBase(fs, UserBaseNames::asWritten());
    EXPECT_EQ(o.end, SwapOutcome::End::kUndone);
    ASSERT_EQ(o.problems.size(), 2u);
    EXPECT_EQ(o.problems[0], "Unable to rename USERS.BBS to MAINT.TMP: File exists");
    EXPECT_EQ(o.problems[1], kAllUndone);
    EXPECT_EQ(generation(fs), "old");
    EXPECT_EQ(fs.contents("MAINT.TMP"), "leftover");
}

// Invariant 8: no rename replaces a file, and a failed one is undone at once.
TEST(SwapTable, AnyFailedRenameIsUndoneSoNoNameIsMixedOrMissing) {
    for (long failing = 0; failing < 9; ++failing) {
        MemoryFileSystem memory;
        addGenerations(memory);
        FaultyFileSystem fs(memory);
        fs.failCall(failing, EIO);
        SwapOutcome o = swapUserBase(fs, UserBaseNames::asWritten());
        EXPECT_EQ(o.end, SwapOutcome::End::kUndone) << failing;
        EXPECT_EQ(generation(memory), "old") << "rename " << failing;
        EXPECT_FALSE(memory.exists("MAINT.TMP")) << failing;
        ASSERT_EQ(o.problems.size(), 2u) << failing;
        EXPECT_NE(o.problems[0].find(": Input/output error"), std::string::npos) << failing;
        EXPECT_EQ(o.problems[1], kAllUndone) << failing;
    }
}

TEST(SwapTable, AFailedUndoStopsAndIsReported) {
    MemoryFileSystem memory;
    addGenerations(memory);
    FaultyFileSystem fs(memory);
    fs.failCall(4, EIO);  // LASTREAD.BAK to LASTREAD.BBS
    fs.failCall(5, EIO);  // its undo: LASTREAD.BBS back from MAINT.TMP
    SwapOutcome o = swapUserBase(fs, UserBaseNames::asWritten());
    EXPECT_EQ(o.end, SwapOutcome::End::kStuck);
    ASSERT_EQ(o.problems.size(), 3u);
    EXPECT_EQ(o.problems[0], "Unable to rename LASTREAD.BAK to LASTREAD.BBS: Input/output error");
    EXPECT_EQ(o.problems[1], "Unable to rename MAINT.TMP to LASTREAD.BBS: Input/output error");
    EXPECT_EQ(o.problems[2].rfind("Not every rename could be undone: check LASTREAD.BBS, "
                                  "LASTREAD.BAK and MAINT.TMP",
                                  0),
              0u);
    // Nothing is lost: the old LASTREAD.BBS waits under MAINT.TMP.
    EXPECT_EQ(memory.contents("MAINT.TMP"), "old LASTREAD.BBS");
}

TEST(SwapTable, AFailedDirectorySyncIsReported) {
    MemoryFileSystem memory;
    addGenerations(memory);
    FaultyFileSystem fs(memory);
    fs.failCall(9, EIO);
    SwapOutcome o = swapUserBase(fs, UserBaseNames::asWritten());
    EXPECT_EQ(o.end, SwapOutcome::End::kNotDurable);
    EXPECT_EQ(generation(memory), "new");
    ASSERT_EQ(o.problems.size(), 1u);
    EXPECT_EQ(o.problems[0], "Unable to sync the directory: Input/output error");
}

}  // namespace
}  // namespace quill
