// KeptGenerationsTest: runs in-process, night after night on days of November 1990, over the
// in-memory board, for the suites of the kept generations.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "app/run_maintenance.h"
#include "platform/testing/faulty_file_system.h"
#include "platform/testing/fixed_clock.h"
#include "platform/testing/memory_file_system.h"
#include "platform/testing/screen_console.h"
#include "support/generations.h"
#include "support/memory_board.h"
#include "support/user_base_builder.h"
#include "text/dos_names.h"
#include "userbase/record_files.h"

namespace quill::kept_tests {

using testing::exampleUsers;
using testing::liveGeneration;
using testing::makeConfig;
using testing::makeUserBase;
using testing::sameGeneration;
using testing::UserBaseImage;

inline const std::string kBanner =
    "\n\n\t\tQUILLMETER - Call/ Message Ratio Checker - vers.: 1.2\n\n";

class KeptGenerationsTest : public ::testing::Test {
  protected:
    void SetUp() override { testing::layOutBoard(memory_, makeUserBase(exampleUsers())); }
    // A run on 1990-11-`day`.
    int run(int day, std::vector<std::string_view> arguments, FileSystem* fs = nullptr) {
        screen_ = ScreenConsole();
        FixedClock clock({1990, 11, day, 3, 0, 0, 0});
        arguments.insert(arguments.begin(), "quillmeter");
        Platform platform{fs ? *fs : memory_, screen_, clock};
        return runMaintenance(arguments, platform);
    }
    // The BBS's day between two nights: every live file changes, so no two generations match.
    void aDayOfTheBbs(int day) {
        for (const char* name : {"USERS.BBS", "LASTREAD.BBS", "COMBINED.BBS"})
            memory_.writeAt(name, 60, std::string(1, static_cast<char>('a' + day)));
    }
    UserBaseImage live() const { return liveGeneration(files()); }
    UserBaseImage keptIn(const std::string& folder) const {
        const std::string at = "QUILLM.HIS/" + folder + "/";
        return {memory_.contents(at + "USERS.BBS").value_or(""),
                memory_.contents(at + "LASTREAD.BBS").value_or(""),
                memory_.contents(at + "COMBINED.BBS").value_or("")};
    }
    std::vector<std::string> keptFolders() const {
        std::vector<std::string> folders;
        for (const std::string& dir : memory_.directoryNames())
            if (dir.rfind("QUILLM.HIS/", 0) == 0) folders.push_back(dir.substr(11));
        return folders;
    }
    testing::Files files() const { return testing::filesOf(memory_); }
    static testing::Files filesOf(const MemoryFileSystem& fs) { return testing::filesOf(fs); }
    // A copy of the board, for a run that must leave this one as it is.
    void copyInto(MemoryFileSystem& fs) const {
        for (const std::string& dir : memory_.directoryNames())
            fs.addDirectory(dir);
        for (const auto& [name, bytes] : files())
            fs.addFile(name, bytes);
    }
    // The index of the first call beginning with `call` of a night on 1990-11-`day`, found in
    // a run on a copy of the board.
    long callIndex(int day, const std::string& call) {
        MemoryFileSystem first;
        copyInto(first);
        FaultyFileSystem calls(first);
        EXPECT_EQ(run(day, kPolicy, &calls), kExitDone);
        for (long index = 0; index < calls.callCount(); ++index)
            if (calls.calls()[std::size_t(index)].rfind(call, 0) == 0) return index;
        ADD_FAILURE() << "no call " << call;
        return -1;
    }

    const std::vector<std::string_view> kPolicy = {"Ram3", "Lnor20"};
    MemoryFileSystem memory_;
    ScreenConsole screen_;
};

}  // namespace quill::kept_tests
