// RunTest: the whole run, in-process, over the in-memory board and a screen, on Tuesday
// 6 November 1990 02:30:05; the fixture the suites of src/app share.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "app/run_maintenance.h"
#include "platform/testing/faulty_file_system.h"
#include "platform/testing/fixed_clock.h"
#include "platform/testing/memory_file_system.h"
#include "platform/testing/screen_console.h"
#include "support/foretold.h"
#include "support/generations.h"
#include "support/golden.h"
#include "support/memory_board.h"
#include "support/user_base_builder.h"
#include "userbase/generation_record.h"

namespace quill::run_tests {

using testing::asString;
using testing::DryRunSaid;
using testing::exampleBulletin;
using testing::exampleUsers;
using testing::expectForetold;
using testing::Files;
using testing::generationFound;
using testing::golden;
using testing::liveGeneration;
using testing::makeConfig;
using testing::makeEntry;
using testing::makeUserBase;
using testing::sameGeneration;
using testing::user;
using testing::UserBaseImage;
using testing::UserProfile;

inline const ClockReading kTuesday{1990, 11, 6, 2, 30, 5, 2};  // Tue Nov 06 02:30:05 1990

class RunTest : public ::testing::Test {
  protected:
    void addUserBase(const std::vector<UserProfile>& users, const std::string& directory = "") {
        base_ = makeUserBase(users);
        testing::layOutBoard(memory_, base_, directory);
    }
    int run(std::vector<std::string_view> arguments, FileSystem* fs = nullptr) {
        arguments.insert(arguments.begin(), "quillmeter");
        Platform platform{fs ? *fs : memory_, screen_, clock_};
        return runMaintenance(arguments, platform);
    }
    // "old" when the .BBS names hold the fixture's records, "new" when the .BAK names do and
    // the .BBS names hold something else, "mixed" or "missing" otherwise.
    std::string generation() const {
        const std::pair<const char*, const std::string*> pairs[] = {
            {"USERS", &base_.users}, {"LASTREAD", &base_.lastRead}, {"COMBINED", &base_.combined}};
        int olds = 0, news = 0;
        for (const auto& [name, original] : pairs) {
            auto live = memory_.contents(std::string(name) + ".BBS");
            auto backup = memory_.contents(std::string(name) + ".BAK");
            if (!live) return "missing";
            if (*live == *original) ++olds;
            if (backup && *backup == *original && live != backup) ++news;
        }
        return olds == 3 ? "old" : news == 3 ? "new" : "mixed";
    }

    testing::Files files() const { return testing::filesOf(memory_); }
    static testing::Files files(const MemoryFileSystem& fs) { return testing::filesOf(fs); }

    // The live files `policy` makes of generation `g`, on a machine of its own.
    UserBaseImage appliedTo(const UserBaseImage& g, const std::vector<std::string_view>& policy) {
        MemoryFileSystem fs;
        testing::layOutBoard(fs, g);
        EXPECT_EQ(run(policy, &fs), kExitDone);
        return liveGeneration(files(fs));
    }
    // After a power cut: whether the live files, after the next run ended with `next`, are one
    // whole generation: the rewrite of one where that run completed, else one as it was.
    static bool oneGeneration(const UserBaseImage& live, int next,
                              const std::vector<UserBaseImage>& generations,
                              const std::vector<UserBaseImage>& rewritten) {
        for (std::size_t g = 0; g < generations.size(); ++g)
            if (next == kExitDone ? sameGeneration(live, rewritten[g])
                                  : sameGeneration(live, generations[g]))
                return true;
        return false;
    }
    // After a power cut: each bulletin callers may read is whole, as it was before the run
    // (`atStart`) or as the run wrote it (`atEnd`).
    void expectWholeBulletins(const Files& atStart, const Files& atEnd,
                              const std::string& label) const {
        for (const char* name : {"quillm.asc", "quillm.ans"}) {
            const auto now = memory_.contents(name);
            if (!now) continue;
            const bool asBefore = atStart.count(name) && atStart.at(name) == *now;
            const bool asWritten = atEnd.count(name) && atEnd.at(name) == *now;
            EXPECT_TRUE(asBefore || asWritten) << label << ": " << name << " is torn";
        }
    }

    // A night walked call by call for power cuts: the board as it began and ended, the
    // generations on it as it began, and what a completed next run makes of each.
    struct WalkedNight {
        std::vector<std::string_view> policy;
        // Renames made as the POSIX fallback makes them: a link, then a removal.
        bool linking = false;
        // The walked run's arguments, where they are not the policy's (a restore).
        std::vector<std::string_view> walked;
        std::vector<UserBaseImage> generations;
        std::vector<UserBaseImage> rewritten;
        Files atStart, atEnd;
    };

    // A board one night of `policy` old, with a day of the BBS's own changes to every live file
    // (every 25th byte from `from` on flipped), all of it durable; the generations on it, the
    // first night's and the day's, go to `night`.
    void nightAndADay(WalkedNight& night, std::size_t from) {
        memory_ = MemoryFileSystem();
        if (night.linking) memory_.renameByLinking();
        screen_ = ScreenConsole();
        addUserBase(exampleUsers());
        EXPECT_EQ(run(night.policy), kExitDone) << screen_.err();
        UserBaseImage live = liveGeneration(files());
        for (std::string* file : {&live.users, &live.lastRead, &live.combined})
            for (std::size_t at = from; at < file->size(); at += 25)
                (*file)[at] = static_cast<char>((*file)[at] ^ 0x5A);
        testing::putLiveFiles(memory_, live);
        night.generations = {base_, live};
        memory_.powerCut(0);  // the setting up is durable
    }

    // The second night of `policy` on the board of nightAndADay, counted call by call.
    WalkedNight walkedNight(const std::vector<std::string_view>& policy, std::size_t from,
                            FaultyFileSystem& counting, bool linking = false) {
        WalkedNight night{policy, linking, {}, {}, {}, {}, {}};
        return walkedRun(night, from, counting);
    }
    // The same, with the walked run's own arguments in `night.walked`.
    WalkedNight walkedRun(WalkedNight night, std::size_t from, FaultyFileSystem& counting) {
        const std::vector<std::string_view> policy = night.policy;
        nightAndADay(night, from);
        night.atStart = files();
        EXPECT_EQ(run(night.walked.empty() ? policy : night.walked, &counting), kExitDone)
            << screen_.err();
        night.atEnd = files();
        night.rewritten.reserve(night.generations.size());
        for (const UserBaseImage& g : night.generations)
            night.rewritten.push_back(appliedTo(g, policy));
        return night;
    }

    // Where a walk cut the night: "posix, cut at 12 rename A B". Appended, not added up from
    // literals: GCC 12 warns (-Wrestrict) at the latter.
    static std::string cutAt(const char* host, long i, FaultyFileSystem& counting) {
        std::string label = host;
        label += "cut at ";
        label += std::to_string(i);
        label += ' ';
        label += counting.calls()[static_cast<std::size_t>(i)];
        return label;
    }

    // The night of walkedNight stopped at its call `i`: that call and every later one fail.
    void stoppedAt(long i, std::size_t from, WalkedNight& night) {
        nightAndADay(night, from);
        FaultyFileSystem faulty(memory_);
        faulty.failFrom(i, EIO);
        (void)run(night.walked.empty() ? night.policy : night.walked, &faulty);
    }

    // After a power cut in `night`: every generation is still on the board, each bulletin
    // whole, and so after the next run, which leaves the live files of one generation; where
    // `mayStop`, a next run that stops with 255 may leave them mixed for the sysop's recovery.
    void expectNothingLost(const WalkedNight& night, const std::string& label, bool mayStop) {
        for (std::size_t g = 0; g < night.generations.size(); ++g)
            EXPECT_TRUE(generationFound(files(), night.generations[g])) << label << " #" << g;
        expectWholeBulletins(night.atStart, night.atEnd, label);
        screen_ = ScreenConsole();
        const int next = run(night.policy);
        const Files after = files();
        EXPECT_TRUE((mayStop && next == kExitSwapFailed) ||
                    oneGeneration(liveGeneration(after), next, night.generations, night.rewritten))
            << label << ", then " << next << screen_.err();
        for (std::size_t g = 0; g < night.generations.size(); ++g)
            EXPECT_TRUE(generationFound(after, night.generations[g]))
                << label << ", then " << next << " #" << g;
    }

    MemoryFileSystem memory_;
    ScreenConsole screen_;
    FixedClock clock_{kTuesday};
    UserBaseImage base_;
};

}  // namespace quill::run_tests
