// The built program killed at every system call of a typical run in turn (strace injects
// SIGKILL), then run again in the same directory: no kill point may lose a generation of the
// user base. Runs on the real clock, without libfaketime: a process killed under libfaketime
// leaves its semaphore behind, which would trouble later runs that get the same process id.

#include <gtest/gtest.h>
#include <time.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "support/board.h"
#include "support/foretold.h"
#include "support/generations.h"
#include "support/program_run.h"
#include "support/user_base_builder.h"
#include "userbase/generation_record.h"

namespace quill {
namespace {

namespace fs = std::filesystem;
using testing::DryRunSaid;
using testing::expectForetold;
using testing::Files;
using testing::generationFound;
using testing::liveGeneration;
using testing::liveNamesPresent;
using testing::makeConfig;
using testing::makeUserBase;
using testing::Outcome;
using testing::readFile;
using testing::runProgram;
using testing::sameGeneration;
using testing::snapshot;
using testing::user;
using testing::UserBaseImage;
using testing::writeFile;

using testing::daysAgo;

class KillTest : public ::testing::Test {
  protected:
    // `live` as the user base, `backup` beside it as the .BAK files.
    void freshDirectory(const UserBaseImage& live, const UserBaseImage& backup) {
        board_.clear();
        board_.layOut(live);
        for (std::size_t i = 0; i < kRecordFiles.size(); ++i)
            writeFile(dir_ / kRecordFiles[i].backup, *testing::recordsOf(backup, i));
    }
    // The user base, with the .BAK files of an earlier night beside it.
    void freshDirectory() { freshDirectory(old_, earlier_); }

    Outcome run(std::vector<std::string> prefix, const std::vector<std::string>& arguments) {
        return board_.run({arguments, "", std::move(prefix)});
    }
    Outcome run(std::vector<std::string> prefix) { return run(std::move(prefix), kPolicy); }

    // Of the outcomes a walk counted ("killed, then exit 0", "not reached, then ..."), how many
    // followed a kill.
    static int killedIn(const std::map<std::string, int>& outcomes) {
        int killed = 0;
        for (const auto& [outcome, times] : outcomes)
            if (outcome.rfind("killed", 0) == 0) killed += times;
        return killed;
    }
    // The run stopped by SIGKILL as it enters the n-th call of that name.
    Outcome killed(const std::string& call, int n, const std::vector<std::string>& arguments) {
        return run({"strace", "-qq", "-o", "/dev/null", "-e", "trace=" + call, "-e",
                    "inject=" + call + ":signal=SIGKILL:when=" + std::to_string(n)},
                   arguments);
    }

    // How many times a run with `arguments`, set up by `setUp`, makes each system call.
    std::map<std::string, int> callCounts(const std::function<void()>& setUp,
                                          const std::vector<std::string>& arguments) {
        setUp();
        Outcome o;
        std::map<std::string, int> counts = board_.callCounts({arguments}, o);
        EXPECT_EQ(o.status, 0) << o.err;
        counts.erase("execve");  // the kill would land in strace's own start of the program
        return counts;
    }

    const std::vector<std::string> kPolicy = {"Ram3",   "Llow10", "Lnor20", "Lvip50",
                                              "FnorD4", "FlowC5", "Del30",  "Kil5"};
    // Two users leave (one devalidated, one inactive), so the generations differ in count.
    const UserBaseImage old_ = makeUserBase({
        user("Night Owl", daysAgo(2).c_str(), 20, 40, 8),
        user("Data Hound", daysAgo(200).c_str(), 20, 40, 8),
        user("Old Timer", daysAgo(3).c_str(), 3, 40, 8),
        user("Silent Reader", daysAgo(5).c_str(), 20, 12, 0),
        user("Busy Poster", daysAgo(1).c_str(), 20, 10, 20),
        user("Steady Caller", daysAgo(9).c_str(), 20, 30, 12),
    });
    const UserBaseImage earlier_ =
        makeUserBase({user("Long Gone", daysAgo(400).c_str(), 20, 1, 0)});
    // Deletes nobody, so two generations hold the same number of users.
    const std::vector<std::string> kKeeping = {"Ram3",   "Llow10", "Lnor20",
                                               "Lvip50", "FnorD4", "FlowC5"};
    testing::Board board_{"quill-kill-"};
    const fs::path& root_ = board_.root();
    const fs::path& dir_ = board_.dir();
};

// Changes a byte of every record of each live file in place, as the BBS does through a day.
void changeEveryLiveFile(const fs::path& dir) {
    for (const RecordFilePair& pair : kRecordFiles) {
        std::fstream f(dir / pair.live, std::ios::in | std::ios::out | std::ios::binary);
        const auto size = static_cast<std::size_t>(fs::file_size(dir / pair.live));
        for (std::size_t at = 40 % pair.recordSize; at < size; at += pair.recordSize) {
            f.seekg(static_cast<std::streamoff>(at));
            const char was = static_cast<char>(f.get());
            f.seekp(static_cast<std::streamoff>(at));
            f.put(static_cast<char>(was ^ 0x5A));
        }
    }
}

TEST_F(KillTest, EveryKillPointLeavesOneWholeGeneration) {
#ifdef QUILL_SANITIZED
    GTEST_SKIP() << "the sanitizer runtime's own system calls would multiply the kill points";
#endif
    // What one uninterrupted run puts in place, over yesterday's bulletins.
    auto withReports = [this] {
        freshDirectory();
        writeFile(dir_ / "quillm.asc", "yesterday's plain bulletin");
        writeFile(dir_ / "quillm.ans", "yesterday's ANSI bulletin");
    };
    withReports();
    ASSERT_EQ(run({}).status, 0);
    const UserBaseImage renewed = liveGeneration(snapshot(dir_));
    const Files completed = snapshot(dir_);
    ASSERT_LT(renewed.users.size(), old_.users.size());
    ASSERT_EQ(run({}).status, 0);
    ASSERT_EQ(liveGeneration(snapshot(dir_)).users, renewed.users) << "policy is not stable";

    std::map<std::string, int> outcomes;
    int points = 0;
    for (const auto& [call, count] : callCounts(withReports, kPolicy)) {
        for (int n = 1; n <= count; ++n) {
            const std::string label = call + " #" + std::to_string(n);
            withReports();
            const Outcome first = killed(call, n, kPolicy);
            ++points;
            const auto afterKill = snapshot(dir_);
            EXPECT_TRUE(generationFound(afterKill, old_)) << label;
            EXPECT_TRUE(liveNamesPresent(afterKill)) << label;
            // Callers see yesterday's bulletins or tonight's whole, never an empty or a torn
            // one.
            for (const char* report : {"quillm.asc", "quillm.ans"}) {
                const std::string& now = afterKill.at(report);
                EXPECT_TRUE(now.rfind("yesterday's", 0) == 0 || now == completed.at(report))
                    << label << " " << report;
            }

            // The dry run says what the next run does first, and changes nothing.
            std::vector<std::string> dryRun = kPolicy;
            dryRun.insert(dryRun.begin(), "--dry-run");
            const Outcome dry = run({}, dryRun);
            EXPECT_EQ(snapshot(dir_), afterKill) << label << ": the dry run changed files";

            const Outcome again = run({});
            expectForetold({dry.status, dry.out, dry.err}, again.status, again.err, label);
            const auto afterRerun = snapshot(dir_);
            EXPECT_TRUE(generationFound(afterRerun, old_) || generationFound(afterRerun, renewed))
                << label;
            EXPECT_TRUE(liveNamesPresent(afterRerun)) << label;
            if (again.status == 0) {
                EXPECT_TRUE(sameGeneration(liveGeneration(afterRerun), renewed)) << label;
            } else {
                EXPECT_TRUE(again.status == 1 || again.status == 255) << label << " " << again.err;
                EXPECT_NE(again.err, "") << label;
                EXPECT_EQ(afterRerun, afterKill) << label << ": a refusing run changed files";
            }
            const std::string stop = first.status == 128 + SIGKILL ? "killed" : "not reached";
            ++outcomes[stop + ", then exit " + std::to_string(again.status)];
        }
    }
    std::printf("%d kill points\n", points);
    for (const auto& [outcome, times] : outcomes)
        std::printf("  %4d  %s\n", times, outcome.c_str());
    EXPECT_EQ(killedIn(outcomes), points) << "a point not reached is a point not tested";
}

// A restore killed at every system call, between two generations of the same size that differ
// in every file (a completed run where everyone stays, then a day of the BBS's own changes),
// then a nightly run; and a restore killed at each of its renames, then a nightly run killed at
// each of its own, then a third run. After every kill both generations are there; after the
// next run the live files are the policy applied to one whole generation, or one whole
// generation as it was.
TEST_F(KillTest, EveryKillPointOfARestoreKeepsBothGenerations) {
#ifdef QUILL_SANITIZED
    GTEST_SKIP() << "the sanitizer runtime's own system calls would multiply the kill points";
#endif
    UserBaseImage a = old_, b;  // a: put back by the restore; b: the live files it replaces
    auto lastNight = [&] {
        freshDirectory();
        ASSERT_EQ(run({}, kKeeping).status, 0);
        changeEveryLiveFile(dir_);
        b = liveGeneration(snapshot(dir_));
    };
    // The policy applied to each generation.
    auto applied = [this](const UserBaseImage& g) {
        freshDirectory(g, earlier_);
        EXPECT_EQ(run({}, kKeeping).status, 0);
        return liveGeneration(snapshot(dir_));
    };
    lastNight();
    const UserBaseImage bSeen = b;
    const UserBaseImage nextA = applied(a), nextB = applied(b);
    ASSERT_EQ(a.users.size(), b.users.size());
    ASSERT_FALSE(sameGeneration(nextA, nextB));
    auto isOneOf = [](const UserBaseImage& live, std::initializer_list<const UserBaseImage*> gs) {
        for (const UserBaseImage* g : gs)
            if (sameGeneration(live, *g)) return true;
        return false;
    };
    // After the run that follows a kill: the policy applied to one whole generation, or, when
    // it refused, one of `asItWas` and a message saying why.
    auto expectWhole = [&](const Outcome& next, const std::string& label,
                           std::initializer_list<const UserBaseImage*> asItWas) {
        const UserBaseImage live = liveGeneration(snapshot(dir_));
        if (next.status == 0) {
            EXPECT_TRUE(isOneOf(live, {&nextA, &nextB})) << label;
        } else {
            EXPECT_TRUE(isOneOf(live, asItWas)) << label << ", then " << next.status;
            EXPECT_NE(next.err, "") << label;
        }
    };

    std::map<std::string, int> outcomes;
    int points = 0;
    const std::vector<std::string> restore = {"--restore"};
    for (const auto& [call, count] : callCounts(lastNight, restore)) {
        for (int n = 1; n <= count; ++n) {
            const std::string label = "restore killed at " + call + " #" + std::to_string(n);
            lastNight();
            ASSERT_TRUE(sameGeneration(b, bSeen));
            const Outcome first = killed(call, n, restore);
            ++points;
            const Files afterKill = snapshot(dir_);
            EXPECT_TRUE(generationFound(afterKill, a)) << label;
            EXPECT_TRUE(generationFound(afterKill, b)) << label;
            EXPECT_TRUE(liveNamesPresent(afterKill)) << label;
            const auto journal = parseGenerationRecord(
                afterKill.count("QUILLM.GEN") ? afterKill.at("QUILLM.GEN") : std::string());
            const bool restoreJournal = journal &&
                                        journal->state == GenerationRecord::State::kSwapUnderWay &&
                                        journal->mode == SwapMode::kRestore;

            std::vector<std::string> dryRun = kKeeping;
            dryRun.insert(dryRun.begin(), "--dry-run");
            const Outcome dry = run({}, dryRun);
            const Outcome next = run({}, kKeeping);
            expectForetold({dry.status, dry.out, dry.err}, next.status, next.err, label);
            expectWhole(next, label, {&a, &b});
            if (restoreJournal) {
                // The restore is finished, not undone: the generation it was bringing back is
                // live, rewritten, with itself in the .BAK files.
                const Files after = snapshot(dir_);
                EXPECT_EQ(next.status, 0) << label << next.err;
                EXPECT_TRUE(sameGeneration(liveGeneration(after), nextA)) << label;
                EXPECT_EQ(after.at("USERS.BAK"), a.users) << label;
                EXPECT_EQ(after.at("COMBINED.BAK"), a.combined) << label;
            }
            const std::string stop = first.status == 128 + SIGKILL ? "killed" : "not reached";
            ++outcomes[stop + ", then exit " + std::to_string(next.status)];
        }
    }
    std::printf("restore: %d kill points\n", points);
    for (const auto& [outcome, times] : outcomes)
        std::printf("  %4d  %s\n", times, outcome.c_str());
    EXPECT_EQ(killedIn(outcomes), points) << "a point not reached is a point not tested";

    // Kills that leave a restore's journal, then kills of the run that undoes it.
    outcomes.clear();
    points = 0;
    for (int r = 1; r <= 9; ++r) {
        for (int n = 1;; ++n) {
            const std::string label = "restore killed at rename " + std::to_string(r) +
                                      ", the next run at rename " + std::to_string(n);
            lastNight();
            ASSERT_EQ(killed("renameat2", r, restore).status, 128 + SIGKILL) << label;
            const Outcome second = killed("renameat2", n, kKeeping);
            if (second.status != 128 + SIGKILL) break;
            ++points;
            const Files afterKill = snapshot(dir_);
            EXPECT_TRUE(generationFound(afterKill, a) || generationFound(afterKill, b)) << label;
            EXPECT_TRUE(liveNamesPresent(afterKill)) << label;

            const Outcome third = run({}, kKeeping);
            expectWhole(third, label, {&a, &b, &nextA, &nextB});
            ++outcomes["then exit " + std::to_string(third.status)];
        }
    }
    std::printf("restore, then the next run, killed at their renames: %d kill points\n", points);
    EXPECT_GT(points, 100) << "the runs were not killed at their renames";
    for (const auto& [outcome, times] : outcomes)
        std::printf("  %4d  %s\n", times, outcome.c_str());
}

// Where renameat2 is refused (FUSE, some network file systems) each rename is a hard link and
// an unlink: the run killed between the two, at each of its unlinks, leaves one file under two
// names. The next run, where renames work again, finishes that step and goes on: a nightly
// run's swap undone, a restore's finished.
TEST_F(KillTest, AStopBetweenALinkAndItsUnlinkIsFinishedByTheNextRun) {
#ifdef QUILL_SANITIZED
    GTEST_SKIP() << "the sanitizer runtime's own system calls would multiply the kill points";
#endif
    freshDirectory();
    ASSERT_EQ(run({}, kKeeping).status, 0);
    const UserBaseImage renewed = liveGeneration(snapshot(dir_));
    struct Walk {
        const char* label;
        bool restore;
    };
    int points = 0, linked = 0;
    for (const Walk& walk : {Walk{"nightly run", false}, Walk{"restore", true}}) {
        auto setUp = [&] {
            freshDirectory();
            if (walk.restore) {
                ASSERT_EQ(run({}, kKeeping).status, 0);
            }
        };
        const std::vector<std::string> arguments =
            walk.restore ? std::vector<std::string>{"--restore"} : kKeeping;
        // The swap's unlinks, counted in a run that falls back for every rename.
        setUp();
        const fs::path trace = root_ / "trace";
        ASSERT_EQ(run({"strace", "-qq", "-o", trace.string(), "-e", "trace=renameat2,unlinkat",
                       "-e", "inject=renameat2:error=EINVAL"},
                      arguments)
                      .status,
                  0);
        std::istringstream lines(readFile(trace.string()));
        int unlinks = 0;
        for (std::string line; std::getline(lines, line);)
            unlinks += line.rfind("unlinkat(", 0) == 0;
        ASSERT_GE(unlinks, 9) << walk.label;
        for (int n = 1; n <= unlinks; ++n) {
            const std::string label =
                std::string(walk.label) + " killed at unlink #" + std::to_string(n);
            setUp();
            const Outcome first =
                run({"strace", "-qq", "-o", "/dev/null", "-e", "trace=renameat2,unlinkat", "-e",
                     "inject=renameat2:error=EINVAL", "-e",
                     "inject=unlinkat:signal=SIGKILL:when=" + std::to_string(n)},
                    arguments);
            ASSERT_EQ(first.status, 128 + SIGKILL) << label;
            ++points;
            const Files afterKill = snapshot(dir_);
            // The generations differ in every file, so two names of the swap with the same
            // bytes are one file under both.
            std::map<std::string, int> names;
            for (const RecordFilePair& pair : kRecordFiles)
                for (const char* name : {pair.live, pair.backup})
                    if (afterKill.count(name)) ++names[afterKill.at(name)];
            if (afterKill.count(kSwapTemporary)) ++names[afterKill.at(kSwapTemporary)];
            int twice = 0;
            for (const auto& [bytes, count] : names)
                twice += count > 1;
            linked += twice > 0;

            const Outcome next = run({}, kKeeping);
            EXPECT_EQ(next.status, 0) << label << next.err;
            const Files after = snapshot(dir_);
            EXPECT_EQ(after.count("MAINT.TMP"), 0u) << label;
            // A nightly run undone and run again, or a restore finished and rewritten: either
            // way the policy applied to the user base the night began with, or for a restore
            // to the generation it brought back.
            EXPECT_TRUE(sameGeneration(liveGeneration(after), renewed)) << label;
        }
    }
    EXPECT_GT(linked, 0) << "no kill fell between a link and its unlink";
    std::printf("%d kill points at unlinks, %d of them between a link and its unlink\n", points,
                linked);
}

// Two completed nights leave three generations: the first kept in QUILLM.HIS, the second in
// the .BAK files, the third live. A nightly run, and a restore of the kept one, are killed at
// every system call in turn, then the nightly run runs again: after the kill and after that
// run every one of the three is still there, kept or live, and the live files are one whole
// generation, or the policy applied to one.
TEST_F(KillTest, EveryKillPointOfANightOrAKeptRestoreKeepsEveryGeneration) {
#ifdef QUILL_SANITIZED
    GTEST_SKIP() << "the sanitizer runtime's own system calls would multiply the kill points";
#endif
    std::vector<UserBaseImage> generations;
    auto twoNights = [&] {
        freshDirectory();
        generations = {old_};
        for (int night = 0; night < 2; ++night) {
            ASSERT_EQ(run({}, kKeeping).status, 0);
            changeEveryLiveFile(dir_);
            generations.push_back(liveGeneration(snapshot(dir_)));
        }
    };
    // The folder the second night moved the first generation into: today's date.
    const time_t now = time(nullptr);
    struct tm t {};
    gmtime_r(&now, &t);
    char folder[48];
    std::snprintf(folder, sizeof folder, "%04d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    twoNights();
    ASSERT_TRUE(snapshot(dir_).count(std::string("QUILLM.HIS/") + folder + "/USERS.BBS"))
        << "the test ran across midnight";
    std::vector<UserBaseImage> rewritten;
    for (const UserBaseImage& g : generations) {
        freshDirectory(g, earlier_);
        ASSERT_EQ(run({}, kKeeping).status, 0);
        rewritten.push_back(liveGeneration(snapshot(dir_)));
    }

    for (const std::vector<std::string>& walked :
         {kKeeping, std::vector<std::string>{std::string("--restore=") + folder}}) {
        const bool restore = walked.size() == 1;
        std::map<std::string, int> outcomes;
        int points = 0;
        for (const auto& [call, count] : callCounts(twoNights, walked)) {
            // The calls that change something, or make it durable: a kill at a read or a stat
            // leaves what the one before it left.
            static const std::set<std::string> changing = {
                "openat",  "write", "fsync",     "renameat2", "renameat", "linkat",   "unlinkat",
                "mkdirat", "close", "ftruncate", "fchmod",    "fchown",   "fsetxattr"};
            if (!changing.count(call)) continue;
            for (int n = 1; n <= count; ++n) {
                const std::string label = (restore ? "kept restore" : "nightly run") +
                                          std::string(" killed at ") + call + " #" +
                                          std::to_string(n);
                twoNights();
                const Outcome first = killed(call, n, walked);
                ++points;
                const Files afterKill = snapshot(dir_);
                for (std::size_t g = 0; g < generations.size(); ++g)
                    EXPECT_TRUE(generationFound(afterKill, generations[g])) << label << " #" << g;
                EXPECT_TRUE(liveNamesPresent(afterKill)) << label;

                const Outcome next = run({}, kKeeping);
                const Files after = snapshot(dir_);
                for (std::size_t g = 0; g < generations.size(); ++g)
                    EXPECT_TRUE(generationFound(after, generations[g]))
                        << label << ", then " << next.status << " #" << g;
                const UserBaseImage live = liveGeneration(after);
                bool whole = false;
                for (std::size_t g = 0; g < generations.size(); ++g)
                    whole = whole ||
                            sameGeneration(live, next.status == 0 ? rewritten[g] : generations[g]);
                EXPECT_TRUE(whole) << label << ", then " << next.status << " " << next.err;
                if (next.status != 0) {
                    EXPECT_NE(next.err, "") << label;
                }
                // Every generation here was recorded: none may be left only where no restore
                // takes it.
                const Files restorable = testing::withoutUnrecorded(after);
                for (std::size_t g = 0; g < generations.size(); ++g)
                    EXPECT_TRUE(generationFound(restorable, generations[g]))
                        << label << ": #" << g << " only in UNRECORD";
                const std::string stop = first.status == 128 + SIGKILL ? "killed" : "not reached";
                ++outcomes[stop + ", then exit " + std::to_string(next.status)];
            }
        }
        std::printf("%s: %d kill points\n", restore ? "kept restore" : "nightly run", points);
        for (const auto& [outcome, times] : outcomes)
            std::printf("  %4d  %s\n", times, outcome.c_str());
        EXPECT_EQ(killedIn(outcomes), points) << "a point not reached is a point not tested";
    }
}

}  // namespace
}  // namespace quill
