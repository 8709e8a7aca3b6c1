// The built program on a board with a history (the live files, a recorded .BAK generation and
// two kept folders, each different in every file), with one system call failing (strace
// injects the error) or killed in turn, then a clean night. No single failed call, kill or
// copied board may lose a generation, file a recorded one in UNRECORD, or pass in silence
// where the run still ends 0. Runs on the real clock, as the kill walks do.

#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/board.h"
#include "support/generations.h"
#include "support/program_run.h"
#include "support/user_base_builder.h"
#include "userbase/generation_record.h"

namespace quill {
namespace {

namespace fs = std::filesystem;
using testing::Files;
using testing::generationFound;
using testing::liveGeneration;
using testing::makeConfig;
using testing::makeUserBase;
using testing::Outcome;
using testing::readFile;
using testing::runProgram;
using testing::snapshot;
using testing::user;
using testing::UserBaseImage;
using testing::writeFile;

using testing::daysAgo;

class FaultTest : public ::testing::Test {
  protected:
    Outcome run(std::vector<std::string> prefix, const std::vector<std::string>& arguments) {
        return board_.run({arguments, "", std::move(prefix)});
    }
    void aDay(char mark) { board_.everyCallerWrites(mark); }
    // Three nights: two kept folders, a recorded .BAK generation, and the live one; each a
    // generation of its own.
    void aBoardWithAHistory() {
        board_.clear();
        const UserBaseImage base = makeUserBase({
            user("Night Owl", daysAgo(2).c_str(), 20, 40, 8),
            user("Silent Reader", daysAgo(5).c_str(), 20, 12, 0),
            user("Busy Poster", daysAgo(1).c_str(), 20, 10, 20),
        });
        board_.layOut(base);
        generations_.clear();
        for (char night = 'a'; night <= 'c'; ++night) {
            generations_.push_back(live());
            ASSERT_EQ(run({}, kPolicy).status, 0);
            aDay(night);
        }
        generations_.push_back(live());
    }
    UserBaseImage live() const { return board_.live(); }
    // After a clean night: every generation still on the board, and not only in UNRECORD,
    // which no restore takes.
    void expectEveryGenerationKept(const std::string& label) {
        const Files after = testing::withoutUnrecorded(snapshot(dir_));
        for (std::size_t g = 0; g < generations_.size(); ++g)
            EXPECT_TRUE(generationFound(after, generations_[g])) << label << " #" << g;
    }
    // How many times a night on a board with a history makes each system call.
    std::map<std::string, int> callCounts() {
        aBoardWithAHistory();
        Outcome o;
        std::map<std::string, int> counts = board_.callCounts({kPolicy}, o);
        EXPECT_EQ(o.status, 0) << o.err;
        return counts;
    }

    const std::vector<std::string> kPolicy = {"Ram3", "Llow10", "Lnor20", "FnorD4", "Log"};
    std::vector<UserBaseImage> generations_;
    testing::Board board_{"quill-fault-"};
    const fs::path& root_ = board_.root();
    const fs::path& dir_ = board_.dir();
};

// Each look-up, open and listing of a night failing with EIO in turn: it is said, or the night
// completes; never is it taken for an absence ("already moved", "not recorded").
TEST_F(FaultTest, EveryFailedLookIsSaidAndLosesNothing) {
#ifdef QUILL_SANITIZED
    GTEST_SKIP() << "the sanitizer runtime's own system calls would multiply the points";
#endif
    const auto counts = callCounts();
    int points = 0;
    std::map<std::string, int> outcomes;
    for (const char* call : {"newfstatat", "openat", "getdents64"}) {
        const auto found = counts.find(call);
        ASSERT_NE(found, counts.end()) << call;
        for (int n = 1; n <= found->second; ++n) {
            const std::string label = std::string(call) + " #" + std::to_string(n);
            aBoardWithAHistory();
            const Outcome failed =
                run({"strace", "-qq", "-o", "/dev/null", "-e", std::string("trace=") + call, "-e",
                     std::string("inject=") + call + ":error=EIO:when=" + std::to_string(n)},
                    kPolicy);
            ++points;
            ++outcomes[std::to_string(failed.status)];
            if (failed.status != 0) {
                EXPECT_NE(failed.err.find("Input/output error"), std::string::npos)
                    << label << failed.err;
            }
            const Outcome next = run({}, kPolicy);
            EXPECT_EQ(next.status, 0) << label << next.err;
            expectEveryGenerationKept(label);
        }
    }
    std::printf("%d failed looks\n", points);
    for (const auto& [status, times] : outcomes)
        std::printf("  %4d  exit %s\n", times, status.c_str());
    EXPECT_GT(points, 100);
}

// Each call that changes or secures something failing with EIO, then with ENOSPC: a run that
// still ends 0 names what failed on the error stream, and nothing is lost.
TEST_F(FaultTest, NoFailedCallPassesInSilence) {
#ifdef QUILL_SANITIZED
    GTEST_SKIP() << "the sanitizer runtime's own system calls would multiply the points";
#endif
    const auto counts = callCounts();
    int points = 0, completed = 0;
    for (const char* error : {"EIO", "ENOSPC"}) {
        for (const char* call : {"fsync", "renameat2", "renameat", "unlinkat", "mkdirat", "fchown",
                                 "fchmod", "ftruncate"}) {
            const auto found = counts.find(call);
            if (found == counts.end()) continue;
            for (int n = 1; n <= found->second; ++n) {
                const std::string label =
                    std::string(call) + " #" + std::to_string(n) + " " + error;
                aBoardWithAHistory();
                const Outcome failed = run(
                    {"strace", "-qq", "-o", "/dev/null", "-e", std::string("trace=") + call, "-e",
                     std::string("inject=") + call + ":error=" + error +
                         ":when=" + std::to_string(n)},
                    kPolicy);
                ++points;
                if (failed.status == 0) {
                    ++completed;
                    EXPECT_NE(failed.err, "") << label << ": a failed call passed in silence";
                }
                EXPECT_EQ(run({}, kPolicy).status, 0) << label;
                expectEveryGenerationKept(label);
            }
        }
    }
    std::printf("%d failed calls, %d of them in runs that still completed\n", points, completed);
    EXPECT_GT(points, 100);
}

// A board copied with cp -a (a move to a new disk, a restore from backup): every inode is new.
// Killed at each step of the move into QUILLM.HIS and at each look-up, the next night finishes
// the move by the files' bytes, and files nothing in UNRECORD.
TEST_F(FaultTest, ACopiedBoardKilledDuringTheMoveIsFinishedByContent) {
#ifdef QUILL_SANITIZED
    GTEST_SKIP() << "the sanitizer runtime's own system calls would multiply the kill points";
#endif
    const auto counts = callCounts();
    int points = 0, killed = 0;
    for (const char* call : {"renameat2", "newfstatat"}) {
        // The move's three renames come first; every look-up of the night is a point.
        const int last = std::string(call) == "renameat2" ? 3 : counts.at(call);
        for (int n = 1; n <= last; ++n) {
            const std::string label =
                std::string("copied, killed at ") + call + " #" + std::to_string(n);
            aBoardWithAHistory();
            const fs::path copy = root_ / "copy";
            fs::remove_all(copy);
            ASSERT_EQ(
                std::system(("cp -a '" + dir_.string() + "' '" + copy.string() + "'").c_str()), 0);
            fs::remove_all(dir_);
            fs::rename(copy, dir_);
            const Outcome first =
                run({"strace", "-qq", "-o", (root_ / "trace").string(), "-e",
                     std::string("trace=") + call, "-e",
                     std::string("inject=") + call + ":signal=SIGKILL:when=" + std::to_string(n)},
                    kPolicy);
            ++points;
            killed += readFile((root_ / "trace").string()).find("+++ killed by SIGKILL") !=
                      std::string::npos;
            const Outcome next = run({}, kPolicy);
            EXPECT_EQ(next.status, 0) << label << " " << first.status << next.err;
            expectEveryGenerationKept(label + " (then: " + next.err + ")");
        }
    }
    std::printf("%d kill points on a copied board, %d killed\n", points, killed);
    EXPECT_EQ(killed, points);
}

// The lock: one that fails stops the run before anything changes; where the file system keeps
// no locks, QUILLM.LCK stands in, and is gone afterwards.
TEST_F(FaultTest, TheLockIsNeverSkipped) {
    aBoardWithAHistory();
    const Files before = snapshot(dir_);
    const Outcome failed = run(
        {"strace", "-qq", "-o", "/dev/null", "-e", "trace=flock", "-e", "inject=flock:error=EIO"},
        kPolicy);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, "\nUnable to lock the board's directory: Input/output error\n");
    EXPECT_EQ(snapshot(dir_), before);
    const fs::path trace = root_ / "trace";
    const Outcome unsupported =
        run({"strace", "-qq", "-o", trace.string(), "-e", "trace=flock,openat,unlinkat", "-e",
             "inject=flock:error=ENOLCK"},
            kPolicy);
    EXPECT_EQ(unsupported.status, 0) << unsupported.err;
    EXPECT_NE(readFile(trace.string()).find("\"QUILLM.LCK\", O_WRONLY|O_CREAT|O_EXCL"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(dir_ / "QUILLM.LCK"));
    // One a killed run left, of a process that no longer runs, is taken over.
    writeFile(dir_ / "QUILLM.LCK",
              "999999999 " + std::string(readFile("/proc/sys/kernel/hostname")));
    const Outcome stale = run({"strace", "-qq", "-o", "/dev/null", "-e", "trace=flock", "-e",
                               "inject=flock:error=ENOLCK"},
                              kPolicy);
    EXPECT_EQ(stale.status, 0) << stale.err;
    EXPECT_EQ(stale.err,
              "\nQUILLM.LCK was left by a run (process 999999999) that no longer runs; its lock "
              "was taken over\n");
    // One of a process that runs keeps the run out.
    writeFile(dir_ / "QUILLM.LCK",
              std::to_string(getpid()) + " " + std::string(readFile("/proc/sys/kernel/hostname")));
    const Outcome held = run({"strace", "-qq", "-o", "/dev/null", "-e", "trace=flock", "-e",
                              "inject=flock:error=ENOLCK"},
                             kPolicy);
    EXPECT_EQ(held.status, 1);
    EXPECT_EQ(held.err, "\nUnable to start: another run of quillmeter is using this directory\n");
}

// A caller's write in the window of the renames: strace holds the swap's first rename while
// the BBS writes a record the way it does (open, pwrite, close). The write lands in the file
// the swap takes away; the swap is taken back, and the write is in the live file.
TEST_F(FaultTest, ACallersWriteInTheSwapsWindowIsKept) {
    aBoardWithAHistory();
    // The move into QUILLM.HIS makes three renames first. The caller writes once the journal
    // is there, the last thing before the first rename, which strace holds for 1.5 s.
    std::thread caller([this] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until &&
               readFile((dir_ / "QUILLM.GEN").string()).find("state: swap under way") ==
                   std::string::npos)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::fstream f(dir_ / "USERS.BBS", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(158 + 20);
        f.put('!');
    });
    const Outcome o = run({"strace", "-qq", "-o", "/dev/null", "-e", "trace=renameat2", "-e",
                           "inject=renameat2:delay_enter=1500000:when=4"},
                          kPolicy);
    caller.join();
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_EQ(o.err,
              "\nUSERS.BBS was changed by another program during the swap; the swap was undone "
              "and nothing was swapped\n");
    EXPECT_EQ(readFile((dir_ / "USERS.BBS").string()).at(158 + 20), '!');
    EXPECT_EQ(run({}, kPolicy).status, 0);
    generations_.pop_back();  // the live one has the caller's write now
    expectEveryGenerationKept("after the caller's write");
}

}  // namespace
}  // namespace quill
