// The built program killed at every system call of a typical run in turn (strace injects
// SIGKILL), then run again in the same directory: no kill point may lose a generation of the
// user base. Runs on the real clock, without libfaketime: a process killed under libfaketime
// leaves its semaphore behind, which would trouble later runs that get the same process id.

#include <gtest/gtest.h>
#include <time.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

#include "support/program_run.h"
#include "support/user_base_builder.h"

namespace quill {
namespace {

namespace fs = std::filesystem;
using testing::makeConfig;
using testing::makeUserBase;
using testing::Outcome;
using testing::readFile;
using testing::runProgram;
using testing::snapshot;
using testing::user;
using testing::UserBaseImage;
using testing::writeFile;

// "MM-DD-YY" of the day `days` before today (UTC, as the runs see it).
std::string daysAgo(int days) {
    const time_t then = time(nullptr) - static_cast<time_t>(days) * 86400;
    struct tm t {};
    gmtime_r(&then, &t);
    char text[16];
    std::snprintf(text, sizeof text, "%02d-%02d-%02d", (t.tm_mon + 1) % 100, t.tm_mday % 100,
                  t.tm_year % 100);
    return text;
}

const char* const kPairs[][2] = {
    {"USERS.BBS", "USERS.BAK"}, {"LASTREAD.BBS", "LASTREAD.BAK"}, {"COMBINED.BBS", "COMBINED.BAK"}};

// Whether every pair's records of `generation` are found under X.BBS, X.BAK or MAINT.TMP.
bool generationFound(const std::map<std::string, std::string>& files,
                     const UserBaseImage& generation) {
    const std::string* records[] = {&generation.users, &generation.lastRead, &generation.combined};
    for (int i = 0; i < 3; ++i) {
        bool found = false;
        for (const char* name : {kPairs[i][0], kPairs[i][1], "MAINT.TMP"}) {
            auto it = files.find(name);
            if (it != files.end() && it->second == *records[i]) found = true;
        }
        if (!found) return false;
    }
    return true;
}

bool liveNamesPresent(const std::map<std::string, std::string>& files) {
    if (files.count("MAINT.TMP")) return true;
    for (const auto& pair : kPairs)
        if (!files.count(pair[0])) return false;
    return true;
}

UserBaseImage liveGeneration(const std::map<std::string, std::string>& files) {
    auto get = [&files](const char* name) {
        auto it = files.find(name);
        return it == files.end() ? std::string() : it->second;
    };
    return {get("USERS.BBS"), get("LASTREAD.BBS"), get("COMBINED.BBS")};
}

class KillTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/quill-kill-XXXXXX";
        root_ = mkdtemp(pattern);
        dir_ = root_ / "bbs";
    }
    void TearDown() override { fs::remove_all(root_); }

    // The user base, with the .BAK files of an earlier night beside it.
    void freshDirectory() {
        fs::remove_all(dir_);
        fs::create_directory(dir_);
        for (int i = 0; i < 3; ++i) {
            const std::string* records[] = {&old_.users, &old_.lastRead, &old_.combined};
            const std::string* earlier[] = {&earlier_.users, &earlier_.lastRead,
                                            &earlier_.combined};
            writeFile(dir_ / kPairs[i][0], *records[i]);
            writeFile(dir_ / kPairs[i][1], *earlier[i]);
        }
        writeFile(dir_ / "CONFIG.RA", makeConfig(""));
    }

    Outcome run(std::vector<std::string> prefix) {
        prefix.push_back(QUILLMETER_BINARY);
        prefix.insert(prefix.end(), kPolicy.begin(), kPolicy.end());
        return runProgram(dir_, prefix, root_);
    }

    // How many times the run makes each system call.
    std::map<std::string, int> callCounts() {
        freshDirectory();
        const fs::path trace = root_ / "trace";
        Outcome o = run({"strace", "-qq", "-o", trace.string()});
        EXPECT_EQ(o.status, 0) << o.err;
        std::map<std::string, int> counts;
        std::istringstream lines(readFile(trace.string()));
        for (std::string line; std::getline(lines, line);) {
            const auto paren = line.find('(');
            if (paren == std::string::npos || line.rfind("+++", 0) == 0) continue;
            ++counts[line.substr(0, paren)];
        }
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
    fs::path root_, dir_;
};

TEST_F(KillTest, EveryKillPointLeavesOneWholeGeneration) {
#ifdef QUILL_SANITIZED
    GTEST_SKIP() << "the sanitizer runtime's own system calls would multiply the kill points";
#endif
    // What one uninterrupted run puts in place.
    freshDirectory();
    ASSERT_EQ(run({}).status, 0);
    const UserBaseImage renewed = liveGeneration(snapshot(dir_));
    ASSERT_LT(renewed.users.size(), old_.users.size());
    ASSERT_EQ(run({}).status, 0);
    ASSERT_EQ(liveGeneration(snapshot(dir_)).users, renewed.users) << "policy is not stable";

    std::map<std::string, int> outcomes;
    int points = 0;
    for (const auto& [call, count] : callCounts()) {
        for (int n = 1; n <= count; ++n) {
            const std::string label = call + " #" + std::to_string(n);
            freshDirectory();
            const Outcome killed =
                run({"strace", "-qq", "-o", "/dev/null", "-e", "trace=" + call, "-e",
                     "inject=" + call + ":signal=SIGKILL:when=" + std::to_string(n)});
            ++points;
            const auto afterKill = snapshot(dir_);
            EXPECT_TRUE(generationFound(afterKill, old_)) << label;
            EXPECT_TRUE(liveNamesPresent(afterKill)) << label;

            const Outcome again = run({});
            const auto afterRerun = snapshot(dir_);
            EXPECT_TRUE(generationFound(afterRerun, old_) || generationFound(afterRerun, renewed))
                << label;
            EXPECT_TRUE(liveNamesPresent(afterRerun)) << label;
            if (again.status == 0) {
                const UserBaseImage live = liveGeneration(afterRerun);
                EXPECT_TRUE(live.users == renewed.users && live.lastRead == renewed.lastRead &&
                            live.combined == renewed.combined)
                    << label;
            } else {
                EXPECT_TRUE(again.status == 1 || again.status == 255) << label << " " << again.err;
                EXPECT_NE(again.err, "") << label;
                EXPECT_EQ(afterRerun, afterKill) << label << ": a refusing run changed files";
            }
            const std::string first = killed.status == 128 + SIGKILL ? "killed" : "not reached";
            ++outcomes[first + ", then exit " + std::to_string(again.status)];
        }
    }
    std::printf("%d kill points\n", points);
    for (const auto& [outcome, times] : outcomes)
        std::printf("  %4d  %s\n", times, outcome.c_str());
}

}  // namespace
}  // namespace quill
