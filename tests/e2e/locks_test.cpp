// One run at a time: a run or a dry run meets the lock another holds and changes nothing; two
// started together leave one outcome.

#include "e2e/end_to_end.h"

namespace quill::e2e {
namespace {

TEST_F(EndToEnd, ARunWhileAnotherHoldsTheDirectoryChangesNothing) {
    addUserBase(exampleUsers());
    const auto before = files();
    DirectoryLockHolder holder(dir_);
    ASSERT_TRUE(holder.held());
    Outcome o = run({"Ram3", "Del30", "Log"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "\nUnable to start: another run of quillmeter is using this directory\n");
    EXPECT_EQ(o.out, kBanner);
    EXPECT_EQ(files(), before);
    // The syntax screen takes no lock.
    Outcome syntax = run({});
    EXPECT_EQ(syntax.status, 0);
    EXPECT_NE(syntax.out.find("Syntax:"), std::string::npos);
}

// Two runs of different policies started together on a large base: one wins the directory, the
// other says so and changes nothing, so the result is exactly what the winner alone gives.
TEST_F(EndToEnd, TwoRunsStartedTogetherLeaveExactlyOneOutcome) {
    const std::vector<std::string> policies[2] = {{"Ram3", "Lnor20", "Del30"},
                                                  {"Ram5", "Lnor30", "Del90", "Kil10"}};
    auto generate = [this] {
        fs::remove_all(dir_);
        fs::create_directory(dir_);
        const std::string make = std::string(MAKE_USERBASE_BINARY) + " " + dir_.string() +
                                 " --users 60000 --seed 12 --today 1990-11-06 >/dev/null";
        ASSERT_EQ(std::system(make.c_str()), 0);
    };
    std::string alone[2];
    for (int p = 0; p < 2; ++p) {
        generate();
        ASSERT_EQ(run(policies[p]).status, 0);
        alone[p] = files().at("USERS.BBS");
    }
    ASSERT_NE(alone[0], alone[1]);

    int wins[2] = {0, 0};
    for (int round = 0; round < 10; ++round) {
        generate();
        const auto before = files();
        // Alternate which one is started first, so both orders are seen.
        const int first = round % 2;
        pid_t pids[2];
        for (int k = 0; k < 2; ++k) {
            const int p = (first + k) % 2;
            const fs::path scratch = root_ / ("run" + std::to_string(p));
            fs::create_directories(scratch);
            pids[p] = fork();
            if (pids[p] == 0) {
                std::vector<std::string> argv = {"faketime", "-f", std::string("@") + kFakeTime,
                                                 QUILLMETER_BINARY};
                argv.insert(argv.end(), policies[p].begin(), policies[p].end());
                _exit(runProgram(dir_, argv, scratch).status);
            }
        }
        int status[2];
        for (int p = 0; p < 2; ++p) {
            int raw = 0;
            waitpid(pids[p], &raw, 0);
            status[p] = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        }
        const std::string label = "round " + std::to_string(round);
        ASSERT_TRUE((status[0] == 0) != (status[1] == 0))
            << label << ": statuses " << status[0] << " and " << status[1];
        const int winner = status[0] == 0 ? 0 : 1;
        const int loser = 1 - winner;
        EXPECT_EQ(status[loser], 1) << label;
        EXPECT_EQ(readFile((root_ / ("run" + std::to_string(loser)) / "stderr").string()),
                  "\nUnable to start: another run of quillmeter is using this directory\n")
            << label;
        const auto after = files();
        EXPECT_EQ(after.at("USERS.BBS"), alone[winner]) << label;
        EXPECT_EQ(after.at("USERS.BAK"), before.at("USERS.BBS")) << label;
        ++wins[winner];
    }
    EXPECT_GT(wins[0], 0);
    EXPECT_GT(wins[1], 0);
    std::printf("first policy won %d rounds, second %d\n", wins[0], wins[1]);
}

TEST_F(EndToEnd, ADryRunWhileAnotherHoldsTheDirectoryIsRefusedToo) {
    addUserBase(exampleUsers());
    DirectoryLockHolder holder(dir_);
    ASSERT_TRUE(holder.held());
    const Outcome o = run({"--dry-run", "Ram3"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "\nUnable to start: another run of quillmeter is using this directory\n");
}

}  // namespace
}  // namespace quill::e2e
