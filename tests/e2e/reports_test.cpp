// The bulletins and the log: where they go, through links and devices, and what a stopped run
// leaves callers.

#include "e2e/end_to_end.h"

namespace quill::e2e {
namespace {

TEST_F(EndToEnd, ADosDirectoryTextPutsTheBulletinsInsideIt) {
    addUserBase(exampleUsers(), "TXT\\");
    fs::create_directory(dir_ / "TXT");
    Outcome o = run({"Ram3", "Del30", "Kil5"});
    EXPECT_EQ(o.status, 0) << o.err;
    auto after = files();
    EXPECT_EQ(after.count("TXT/quillm.asc"), 1u);
    EXPECT_EQ(after.count("TXT/quillm.ans"), 1u);
    EXPECT_EQ(after.count("quillm.asc"), 0u);
}

TEST_F(EndToEnd, BothBulletinsMayGoToOneDevice) {
    addUserBase(exampleUsers());
    fs::create_symlink("/dev/null", dir_ / "quillm.asc");
    fs::create_symlink("/dev/null", dir_ / "quillm.ans");
    const Outcome o = run(kTypicalPolicy);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(files()["USERS.BAK"], base_.users);
}

// A bulletin shared with a second node's folder by a hard link is written in place, so both
// names show tonight's bulletin, and no temporary is left.
TEST_F(EndToEnd, ABulletinWithASecondNameIsWrittenThroughBoth) {
    addUserBase(exampleUsers());
    writeFile(dir_ / "quillm.asc", "yesterday's plain bulletin");
    fs::create_directory(root_ / "node2");
    fs::create_hard_link(dir_ / "quillm.asc", root_ / "node2" / "quillm.asc");
    const Outcome o = run(kTypicalPolicy);
    EXPECT_EQ(o.status, 0) << o.err;
    const auto after = files();
    EXPECT_EQ(after.at("quillm.asc").rfind("\r\n\xDA", 0), 0u) << "tonight's bulletin";
    EXPECT_EQ(testing::readFile((root_ / "node2" / "quillm.asc").string()), after.at("quillm.asc"));
    EXPECT_EQ(fs::hard_link_count(dir_ / "quillm.asc"), 2u);
    EXPECT_FALSE(after.count("QUILLM.AS$"));
}

// A run that stops after its pass leaves callers yesterday's bulletins and log, byte for byte,
// and no temporary: a swap refused over a caller's write, a write error of a .BAK file, a
// rename that fails (255).
TEST_F(EndToEnd, AStoppedRunLeavesTheReportsAsTheyWere) {
    struct Case {
        const char* label;
        std::vector<std::string> strace;
        int status;
        std::function<void()> meanwhile;
    };
    const Case cases[] = {
        {"a write error of USERS.BAK",
         {"-e", "trace=write", "-e", "inject=write:error=ENOSPC:when=1"},
         1,
         [] {}},
        {"a rename that fails",
         {"-e", "trace=renameat2", "-e", "inject=renameat2:error=EIO:when=4"},
         255,
         [] {}},
        {"a swap refused over a caller's write",
         {"-e", "trace=fsync", "-e", "inject=fsync:signal=SIGSTOP:when=1"},
         1,
         [this] {
             const pid_t held = testing::waitUntilHeld(root_ / "strace.log");
             ASSERT_GT(held, 0) << "the run was never held at its first fsync";
             {
                 std::fstream f(dir_ / "USERS.BBS",
                                std::ios::in | std::ios::out | std::ios::binary);
                 f.seekp(134);
                 f.put('\x29');
             }
             testing::release(held);
         }},
    };
    for (const Case& c : cases) {
        startOverWithYesterdaysReports(true);
        fs::remove(root_ / "strace.log");
        std::vector<std::string> argv = {"strace", "-f", "-qq", "-o",
                                         (root_ / "strace.log").string()};
        argv.insert(argv.end(), c.strace.begin(), c.strace.end());
        argv.insert(argv.end(), {"faketime", "-f", std::string("@") + kFakeTime, QUILLMETER_BINARY,
                                 "Ram3", "Del30", "Log"});
        auto running =
            std::async(std::launch::async, [&] { return runProgram(dir_, argv, root_); });
        c.meanwhile();
        const Outcome o = running.get();
        EXPECT_EQ(o.status, c.status) << c.label << " " << o.err;
        const auto after = files();
        EXPECT_EQ(after.at("quillm.asc"), "yesterday's plain bulletin") << c.label;
        EXPECT_EQ(after.at("quillm.ans"), "yesterday's ANSI bulletin") << c.label;
        EXPECT_EQ(after.at("RATIO.LOG"), "yesterday's log") << c.label;
        for (const char* temporary : {"QUILLM.AS$", "QUILLM.AN$", "RATIO.LO$"})
            EXPECT_FALSE(after.count(temporary)) << c.label << " " << temporary;
    }
}

}  // namespace
}  // namespace quill::e2e
