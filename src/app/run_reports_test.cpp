// The bulletins and the log beside the swap: put in place with it, left as they were by a stop,
// written in place where they cannot be staged.

#include "support/run_fixture.h"

namespace quill::run_tests {
namespace {

// The bulletins and the log a run writes appear with its swap: a run that stops leaves callers
// the ones that match the user base, byte for byte, and no temporary behind.
TEST_F(RunTest, ReportsAppearWithTheSwapAndAStopLeavesThemAsTheyWere) {
    const std::vector<std::string_view> policy = {"Ram3", "Del30", "Kil5", "Log"};
    auto setUp = [this] {
        memory_ = MemoryFileSystem();
        screen_ = ScreenConsole();
        addUserBase(exampleUsers());
        memory_.addFile("quillm.asc", "yesterday's plain bulletin");
        memory_.addFile("quillm.ans", "yesterday's ANSI bulletin");
        memory_.addFile("RATIO.LOG", "yesterday's log");
        memory_.setOwnerAndMode("quillm.asc", 0640, 7, 8);
        memory_.setAccessControl("quillm.asc", "acl of the bulletin");
    };
    setUp();
    FaultyFileSystem counting(memory_);
    ASSERT_EQ(run(policy, &counting), kExitDone);
    const Files done = files();
    EXPECT_EQ(done.at("quillm.asc"), exampleBulletin(false)) << "the same bytes as ever";
    const FileInfo info = memory_.infoOf("quillm.asc");
    EXPECT_EQ(info.mode, 0640u);
    EXPECT_EQ(info.owner, 7u);
    EXPECT_EQ(info.group, 8u);
    auto acl = memory_.openForReading("quillm.asc", FinalLink::kFollow).file->accessControl();
    EXPECT_EQ(acl, "acl of the bulletin");
    const auto& calls = counting.calls();
    auto indexOf = [&calls](const std::string& call) {
        return std::find(calls.begin(), calls.end(), call) - calls.begin();
    };
    struct Stop {
        const char* label;
        std::string call;
        int status;
    };
    const Stop stops[] = {
        {"a write error of a .BAK file", "write USERS.BAK", kExitNotSwapped},
        {"a write error of the log", "write RATIO.LO$", kExitNotSwapped},
        {"a swap whose rename fails", "rename USERS.BAK USERS.BBS", kExitSwapFailed},
        {"the journal unwritten", "sync QUILLM.GE$", kExitNotSwapped},
    };
    for (const Stop& stop : stops) {
        setUp();
        const Files before = files();
        FaultyFileSystem faulty(memory_);
        faulty.failCall(indexOf(stop.call), EIO);
        EXPECT_EQ(run(policy, &faulty), stop.status) << stop.label;
        const Files after = files();
        for (const char* report : {"quillm.asc", "quillm.ans", "RATIO.LOG"})
            EXPECT_TRUE(after.at(report) == before.at(report)) << stop.label << " " << report;
        for (const char* temporary : {"QUILLM.AS$", "QUILLM.AN$", "RATIO.LO$"})
            EXPECT_FALSE(memory_.exists(temporary)) << stop.label << " " << temporary;
    }
}

// Reports that are no plain file of one name are written in place, as they always were; a
// temporary name taken by something else stops the run, and one left by a stopped run is
// replaced.
TEST_F(RunTest, ReportsThatCannotBeStagedAreWrittenInPlace) {
    addUserBase(exampleUsers());
    memory_.addFile("quillm.asc", "the plain bulletin");
    memory_.addLink("NODE2.ASC", "quillm.asc");  // a second node's folder shares it
    memory_.addFile("QUILLM.AN$", "a stopped run's leftover");
    ASSERT_EQ(run({"Ram3"}), kExitDone) << screen_.err();
    EXPECT_TRUE(memory_.contents("NODE2.ASC") == memory_.contents("quillm.asc"))
        << "written through";
    EXPECT_EQ(memory_.contents("quillm.asc")->rfind("\r\n\xDA", 0), 0u);
    EXPECT_EQ(memory_.infoOf("quillm.asc").links, 2u);
    EXPECT_FALSE(memory_.exists("QUILLM.AN$"));
    EXPECT_EQ(memory_.contents("quillm.ans")->rfind("\r\n\x1B[2J", 0), 0u);

    memory_.removeFile("NODE2.ASC");
    // A temporary name that is a link is no leftover of a run: nothing is written through it.
    memory_.addSymbolicLink("QUILLM.AN$", "CONFIG.RA");
    screen_ = ScreenConsole();
    const Files before = files();
    EXPECT_EQ(run({"Ram3"}), kExitNotSwapped);
    EXPECT_EQ(screen_.err(), "\nUnable to open QUILLM.ANS: not a regular file\n");
    EXPECT_EQ(files(), before);

    memory_.removeFile("QUILLM.AN$");
    memory_.addDirectory("QUILLM.AS$");
    screen_ = ScreenConsole();
    const Files again = files();
    EXPECT_EQ(run({"Ram3"}), kExitNotSwapped);
    EXPECT_EQ(screen_.err(), "\nUnable to open QUILLM.ASC: Is a directory\n");
    EXPECT_EQ(files(), again);
}

}  // namespace
}  // namespace quill::run_tests
