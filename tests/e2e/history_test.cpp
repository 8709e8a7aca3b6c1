// What one night leaves the next: a swap a stop cut short, a journal, a stop signal, a snapshot of
// the board.

#include "e2e/end_to_end.h"

namespace quill::e2e {
namespace {

// strace sends the signal as the program enters the chosen call. Without libfaketime: a process
// that ends by _exit would leave libfaketime's semaphore behind.
TEST_F(EndToEnd, AStopSignalEndsTheRunBeforeTheSwapAndWaitsOnceItHasBegun) {
    struct Case {
        const char* signal;
        const char* call;
        int when;
        int status;
        bool swapDone;
        bool underNohup = false;  // SIGHUP inherited as ignored stays ignored
    };
    const Case cases[] = {
        {"SIGINT", "renameat2", 2, 0, true},   {"SIGTERM", "renameat2", 2, 0, true},
        {"SIGHUP", "renameat2", 5, 0, true},   {"SIGINT", "fsync", 1, 130, false},
        {"SIGTERM", "fsync", 3, 143, false},   {"SIGHUP", "flock", 1, 129, false},
        {"SIGHUP", "fsync", 1, 0, true, true},
    };
    for (const Case& c : cases) {
        startOverWithYesterdaysReports(false);
        const auto before = files();
        const std::string label =
            std::string(c.signal) + " at " + c.call + " #" + std::to_string(c.when);
        Outcome o = runProgram(
            dir_,
            {"strace", "-qq", "-o", "/dev/null", "-e", std::string("trace=") + c.call, "-e",
             std::string("inject=") + c.call + ":signal=" + c.signal +
                 ":when=" + std::to_string(c.when),
             c.underNohup ? "nohup" : "env", QUILLMETER_BINARY, "x"},
            root_);
        EXPECT_EQ(o.status, c.status) << label << " " << o.err;
        const auto after = files();
        if (c.swapDone) {
            EXPECT_TRUE(swapped(after, base_)) << label;
            EXPECT_FALSE(after.count("MAINT.TMP")) << label;
        } else {
            EXPECT_TRUE(untouched(after, base_)) << label;
            EXPECT_EQ(o.err, std::string("\nStopped by ") + c.signal +
                                 ": nothing was swapped; USERS.BBS, LASTREAD.BBS and "
                                 "COMBINED.BBS are as they were\n")
                << label;
            // Nothing anyone sees has changed: no report, no new file, no temporary.
            EXPECT_EQ(after, before) << label;
        }
    }
}

// A swap stopped between two of its renames leaves its journal; the next run puts every file
// back where it was and then does its work.
TEST_F(EndToEnd, ASwapStoppedPartWayIsUndoneByTheNextRun) {
    for (int when = 1; when <= 9; ++when) {
        fs::remove_all(dir_);
        fs::create_directory(dir_);
        addUserBase(exampleUsers());
        const std::string label = "killed at rename " + std::to_string(when);
        const Outcome killed = runUnder(dir_, root_, "renameat2",
                                        "signal=SIGKILL:when=" + std::to_string(when), {"Ram3"});
        ASSERT_EQ(killed.status, 128 + SIGKILL) << label;
        ASSERT_TRUE(parseGenerationRecord(files()["QUILLM.GEN"])) << label;

        const Outcome dry = run({"--dry-run", "Ram3"});
        EXPECT_EQ(dry.status, 1) << label;
        EXPECT_EQ(dry.err,
                  "\nUnable to preview: an earlier swap did not complete; the next run undoes it "
                  "first\n")
            << label;

        const Outcome again = run(kTypicalPolicy);
        EXPECT_EQ(again.status, 0) << label << again.err;
        EXPECT_EQ(again.err,
                  "\nAn earlier swap did not complete; every rename it made was undone: "
                  "USERS.BBS, LASTREAD.BBS and COMBINED.BBS are as they were before it\n")
            << label;
        auto after = files();
        after.erase("QUILLM.GEN");
        EXPECT_EQ(after, typicalRunFiles()) << label;
    }
}

TEST_F(EndToEnd, AJournalWhoseFilesWereMovedSendsTheSysopToTheManual) {
    addUserBase(exampleUsers());
    ASSERT_EQ(runUnder(dir_, root_, "renameat2", "signal=SIGKILL:when=4", {"Ram3"}).status,
              128 + SIGKILL);
    // The sysop has put LASTREAD.BBS somewhere else in the meantime.
    fs::rename(dir_ / "LASTREAD.BBS", dir_ / "LASTREAD.OLD");
    const auto before = files();
    const std::string reason =
        "an earlier swap did not complete and LASTREAD.BBS is not where it left it; see "
        "RECOVERING FROM AN INTERRUPTED SWAP in the manual\n";
    const Outcome dry = run({"--dry-run", "Ram3"});
    EXPECT_EQ(dry.status, 1);
    EXPECT_EQ(dry.err,
              "\nUnable to preview: an earlier swap did not complete and the next run stops with "
              "status 255: " +
                  reason);
    const Outcome o = run(kTypicalPolicy);
    EXPECT_EQ(o.status, 255);
    EXPECT_EQ(o.err, "\nUnable to start: " + reason);
    EXPECT_EQ(files(), before);
}

// cp -al gives every .BAK file a second name in the snapshot: the run must leave the
// snapshot's copy as it was.
TEST_F(EndToEnd, AHardLinkedSnapshotKeepsItsContent) {
    addUserBase(exampleUsers());
    ASSERT_EQ(run({"Ram3", "Llow10", "Lnor20"}).status, 0);
    const fs::path snapshot = root_ / "monday";
    ASSERT_EQ(std::system(("cp -al '" + dir_.string() + "' '" + snapshot.string() + "'").c_str()),
              0);
    auto recordFiles = [](const fs::path& dir) {
        auto all = testing::snapshot(dir);
        std::erase_if(all,
                      [](const auto& file) { return file.first.find(".B") == std::string::npos; });
        return all;
    };
    const auto monday = recordFiles(snapshot);
    ASSERT_EQ(monday.size(), 6u);
    const Outcome o = run(kTypicalPolicy);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(recordFiles(snapshot), monday);
    EXPECT_EQ(files()["USERS.BAK"], monday.at("USERS.BBS"));
    EXPECT_EQ(fs::hard_link_count(dir_ / "USERS.BBS"), 1u);
    EXPECT_EQ(fs::hard_link_count(dir_ / "USERS.BAK"), 2u);  // the snapshot's USERS.BBS
}

}  // namespace
}  // namespace quill::e2e
