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

    MemoryFileSystem memory_;
    ScreenConsole screen_;
    FixedClock clock_{kTuesday};
    UserBaseImage base_;
};

}  // namespace quill::run_tests
