// The kept generations of QUILLM.HIS through whole runs: what each night moves aside, what
// --keep leaves, what --restore takes back, and what a stop leaves to restore.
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

namespace quill {
namespace {

using testing::exampleUsers;
using testing::liveGeneration;
using testing::makeConfig;
using testing::makeUserBase;
using testing::sameGeneration;
using testing::UserBaseImage;

const std::string kBanner = "\n\n\t\tQUILLMETER - Call/ Message Ratio Checker - vers.: 1.2\n\n";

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

// Each night moves the generation the .BAK files held into a folder of the date of the swap
// that left it there, and a completed night leaves the newest seven.
TEST_F(KeptGenerationsTest, TenNightsKeepTheSevenNewest) {
    std::vector<UserBaseImage> before;  // the live files as each night began
    for (int night = 1; night <= 10; ++night) {
        before.push_back(live());
        ASSERT_EQ(run(night, kPolicy), kExitDone) << night << screen_.err();
        aDayOfTheBbs(night);
    }
    // Night n moved the generation of night n-2's start, displaced on night n-1: 9 folders
    // were made, the two oldest removed.
    const std::vector<std::string> folders = keptFolders();
    ASSERT_EQ(folders, (std::vector<std::string>{"19901103", "19901104", "19901105", "19901106",
                                                 "19901107", "19901108", "19901109"}));
    for (int day = 3; day <= 9; ++day) {
        const std::string folder = "1990110" + std::to_string(day);
        EXPECT_TRUE(sameGeneration(keptIn(folder), before[static_cast<std::size_t>(day - 1)]))
            << folder;
        EXPECT_TRUE(memory_.exists("QUILLM.HIS/" + folder + "/QUILLM.GEN")) << folder;
    }
}

TEST_F(KeptGenerationsTest, KeepSaysHowManyAndZeroKeepsNone) {
    for (int night = 1; night <= 5; ++night) {
        ASSERT_EQ(run(night, {"Ram3", "--keep=2"}), kExitDone) << screen_.err();
        aDayOfTheBbs(night);
    }
    EXPECT_EQ(keptFolders(), (std::vector<std::string>{"19901103", "19901104"}));
    ASSERT_EQ(run(6, {"Ram3", "--keep", "0"}), kExitDone) << screen_.err();
    EXPECT_TRUE(keptFolders().empty());
    EXPECT_TRUE(memory_.directoryNames() == std::vector<std::string>{"QUILLM.HIS"})
        << "QUILLM.HIS itself stays";
    EXPECT_EQ(run(7, {"--keep=1000"}), kExitNotSwapped);
    EXPECT_EQ(screen_.err(),
              "\nUnable to start: --keep needs a number of generations from 0 to 999\n");
}

// --restore=DATE brings back exactly that generation, through the .BAK names; a plain
// --restore then swaps back.
TEST_F(KeptGenerationsTest, ARestoreOfADateBringsBackThatGenerationAndASecondOneSwapsBack) {
    std::vector<UserBaseImage> before;
    for (int night = 1; night <= 4; ++night) {
        before.push_back(live());
        ASSERT_EQ(run(night, kPolicy), kExitDone);
        aDayOfTheBbs(night);
    }
    const UserBaseImage current = live();
    // Kept: 19901101 to 19901103, each the generation a night began with; the .BAK files hold
    // the one night 4 began with.
    ASSERT_EQ(run(5, {"--restore=1990-11-01", "--dry-run"}), kExitDone) << screen_.err();
    EXPECT_NE(screen_.out().find("would put back the user base of 5 users kept in "
                                 "QUILLM.HIS\\19901101 in place of the current one of 5 users"),
              std::string::npos)
        << screen_.out();
    ASSERT_EQ(run(5, {"--restore=1990-11-01"}), kExitDone) << screen_.err();
    EXPECT_TRUE(sameGeneration(live(), before[0]));
    EXPECT_FALSE(memory_.exists("QUILLM.HIS/19901101/USERS.BBS"));
    EXPECT_EQ(keptFolders(), (std::vector<std::string>{"19901102", "19901103", "19901104"}))
        << "the emptied folder goes, and the .BAK files it found are kept in their turn";
    ASSERT_EQ(run(5, {"--restore"}), kExitDone) << screen_.err();
    EXPECT_TRUE(sameGeneration(live(), current));
    // Unknown dates, and a folder whose files are not what its record names.
    EXPECT_EQ(run(5, {"--restore=1990-10-01"}), kExitNotSwapped);
    EXPECT_EQ(screen_.err(),
              "\nUnable to restore: no kept generation of 1990-10-01 (see --list)\n");
    memory_.writeAt("QUILLM.HIS/19901102/LASTREAD.BBS", 3, "?");
    const auto untouched = files();
    EXPECT_EQ(run(5, {"--restore", "19901102"}), kExitNotSwapped);
    EXPECT_EQ(screen_.err(),
              "\nUnable to restore: QUILLM.HIS\\19901102 does not hold the "
              "generation its record names\n");
    EXPECT_EQ(files(), untouched);
}

// A run that stops after it moved the .BAK files aside leaves that generation kept, and
// --restore takes it; so does a run whose swap was rolled back.
TEST_F(KeptGenerationsTest, AStoppedRunLeavesTheGenerationKeptForRestore) {
    ASSERT_EQ(run(1, kPolicy), kExitDone);
    aDayOfTheBbs(1);
    const UserBaseImage previous{*memory_.contents("USERS.BAK"), *memory_.contents("LASTREAD.BAK"),
                                 *memory_.contents("COMBINED.BAK")};
    const UserBaseImage current = live();
    for (const char* failing : {"write USERS.BAK", "rename USERS.BBS MAINT.TMP"}) {
        MemoryFileSystem fs;
        copyInto(fs);
        const long index = callIndex(2, failing);
        ASSERT_GE(index, 0) << failing;
        FaultyFileSystem faulty(fs);
        faulty.failCall(index, EIO);
        EXPECT_NE(run(2, kPolicy, &faulty), kExitDone) << failing;
        EXPECT_FALSE(fs.exists("QUILLM.GEN")) << failing;
        EXPECT_FALSE(fs.exists("USERS.BAK")) << failing << ": the unapplied rewrite is gone";
        EXPECT_EQ(fs.contents("QUILLM.HIS/19901101/USERS.BBS"), previous.users) << failing;
        // With QUILLM.GEN gone, the clock check takes the last run's date from the folder.
        ScreenConsole screen;
        FixedClock lostDate({1980, 1, 1, 3, 0, 0, 0});
        Platform platform{fs, screen, lostDate};
        EXPECT_EQ(runMaintenance({"quillmeter", "Ram3"}, platform), kExitNotSwapped) << failing;
        EXPECT_EQ(screen.err(),
                  "\nUnable to start: the clock reads 1980-01-01, before the last "
                  "run on 1990-11-01; set the date and run again\n")
            << failing;
        ASSERT_EQ(run(2, {"--restore"}, &fs), kExitDone) << failing << screen_.err();
        EXPECT_EQ(fs.contents("USERS.BBS"), previous.users) << failing;
        EXPECT_EQ(fs.contents("COMBINED.BBS"), previous.combined) << failing;
        EXPECT_EQ(fs.contents("USERS.BAK"), current.users) << failing;
    }
}

// A move into QUILLM.HIS that fails part-way puts back what it moved: the .BAK files are
// where the record names them, and nothing at the top of the board has changed.
TEST_F(KeptGenerationsTest, AMoveThatFailsPartWayPutsBackWhatItMoved) {
    ASSERT_EQ(run(1, kPolicy), kExitDone);
    aDayOfTheBbs(1);
    const long index = callIndex(2, "rename LASTREAD.BAK ");
    ASSERT_GE(index, 0);
    MemoryFileSystem fs;
    copyInto(fs);
    FaultyFileSystem faulty(fs);
    faulty.failCall(index, EIO);
    EXPECT_EQ(run(2, kPolicy, &faulty), kExitNotSwapped);
    EXPECT_EQ(screen_.err().rfind("\nUnable to rename LASTREAD.BAK to QUILLM.HIS\\19901101\\"
                                  "LASTREAD.BBS: ",
                                  0),
              0u)
        << screen_.err();
    auto top = [](testing::Files all) {
        std::erase_if(all, [](const auto& f) { return f.first.find('/') != std::string::npos; });
        return all;
    };
    EXPECT_EQ(top(filesOf(fs)), top(files()));
    EXPECT_FALSE(fs.exists("QUILLM.HIS/19901101/USERS.BBS"));
}

// Only whole generations are removed: a kept folder whose file no longer has its recorded
// size, and a folder the sysop made, stay whatever --keep says.
TEST_F(KeptGenerationsTest, OnlyWholeGenerationsAreRemoved) {
    for (int night = 1; night <= 4; ++night) {
        ASSERT_EQ(run(night, kPolicy), kExitDone) << screen_.err();
        aDayOfTheBbs(night);
    }
    ASSERT_EQ(keptFolders(), (std::vector<std::string>{"19901101", "19901102", "19901103"}));
    memory_.addFile("QUILLM.HIS/19901101/USERS.BBS", "cut short");
    memory_.addDirectory("QUILLM.HIS/OLD");
    memory_.addFile("QUILLM.HIS/OLD/USERS.BBS", "the sysop's own copy");
    ASSERT_EQ(run(5, {"Ram3", "--keep=0"}), kExitDone) << screen_.err();
    EXPECT_EQ(keptFolders(), (std::vector<std::string>{"19901101", "OLD"}));
    EXPECT_EQ(memory_.contents("QUILLM.HIS/OLD/USERS.BBS"), "the sysop's own copy");
}

// Two runs in one night each keep what they displace: the second in a folder of its own.
TEST_F(KeptGenerationsTest, TwoRunsInOneNightKeepBothGenerations) {
    ASSERT_EQ(run(1, kPolicy), kExitDone);
    aDayOfTheBbs(1);
    const UserBaseImage first = live();
    ASSERT_EQ(run(2, kPolicy), kExitDone);
    const UserBaseImage second = live();
    ASSERT_EQ(run(2, kPolicy), kExitDone);
    ASSERT_EQ(run(2, kPolicy), kExitDone);
    EXPECT_EQ(keptFolders(), (std::vector<std::string>{"19901101", "19901102", "19901102.2"}));
    EXPECT_TRUE(sameGeneration(keptIn("19901102"), first));
    EXPECT_TRUE(sameGeneration(keptIn("19901102.2"), second));
}

// .BAK files no generation record vouches for go to UNRECORD, each replacing the file of its name
// there; no restore takes them.
TEST_F(KeptGenerationsTest, UnrecordedBackupsAreKeptInUnrecordOnly) {
    memory_.addFile("USERS.BAK", "some other program's");
    memory_.addFile("COMBINED.BAK", "and another");
    ASSERT_EQ(run(1, kPolicy), kExitDone) << screen_.err();
    EXPECT_EQ(memory_.contents("QUILLM.HIS/UNRECORD/USERS.BAK"), "some other program's");
    EXPECT_EQ(memory_.contents("QUILLM.HIS/UNRECORD/COMBINED.BAK"), "and another");
    memory_.removeFile("QUILLM.GEN");
    ASSERT_EQ(run(2, kPolicy), kExitDone) << screen_.err();
    EXPECT_NE(memory_.contents("QUILLM.HIS/UNRECORD/USERS.BAK"), "some other program's");
    EXPECT_EQ(keptFolders(), std::vector<std::string>{"UNRECORD"});
    memory_.removeFile("QUILLM.GEN");
    EXPECT_EQ(run(3, {"--restore"}), kExitNotSwapped);
    EXPECT_EQ(screen_.err(),
              "\nUnable to restore: no record that the .BAK files hold the user base from before "
              "a completed run (QUILLM.GEN)\n");
}

// --list shows every folder of QUILLM.HIS newest first, with its users and size, what the
// .BAK files hold and what a plain --restore would take: whatever a run left, with no lock
// taken and nothing changed.
TEST_F(KeptGenerationsTest, TheListingShowsWhatIsKeptAndChangesNothing) {
    EXPECT_EQ(run(4, {"--list"}), kExitDone);
    EXPECT_EQ(screen_.out(),
              kBanner + std::string("QUILLM.HIS holds no kept generation\n"
                                    "A plain --restore would find no earlier user base to put "
                                    "back\n"));
    for (int day = 5; day <= 8; ++day) {
        ASSERT_EQ(run(day, kPolicy), kExitDone) << screen_.err();
        aDayOfTheBbs(day);
    }
    memory_.addDirectory("QUILLM.HIS/UNRECORD");
    memory_.addFile("QUILLM.HIS/UNRECORD/USERS.BAK", std::string(3000, 'u'));
    memory_.removeFile("QUILLM.HIS/19901106/COMBINED.BBS");
    memory_.addSymbolicLink("QUILLM.HIS/19991231", "elsewhere");
    // A journal left by a swap that did not complete, and another run holding the lock.
    memory_.addFile("MAINT.TMP", "left by a stop");
    memory_.holdDirectoryLockElsewhere();
    const testing::Files before = files();
    for (const char* word : {"--list", "--LIST"}) {
        EXPECT_EQ(run(9, {word, "--restore", "--dry-run", "Ram3"}), kExitDone) << screen_.err();
        EXPECT_EQ(screen_.err(), "");
        EXPECT_EQ(
            screen_.out(),
            kBanner + std::string("A swap did not complete: the next run settles it before "
                                  "anything else, and what a plain --restore takes may change "
                                  "with it\n\n"
                                  "Kept in QUILLM.HIS, newest first:\n"
                                  "  QUILLM.HIS\\19991231: not a folder, left alone\n"
                                  "  QUILLM.HIS\\19901107: 5 users, the user base as it was "
                                  "before the run of 1990-11-07, 4 KB\n"
                                  "  QUILLM.HIS\\19901106: damaged (its record or its files do "
                                  "not match), left alone, 4 KB\n"
                                  "  QUILLM.HIS\\19901105: 5 users, the user base as it was "
                                  "before the run of 1990-11-05, 4 KB\n"
                                  "  QUILLM.HIS\\UNRECORD: .BAK files no record vouched for, "
                                  "never restored, 3 KB\n"
                                  "QUILLM.HIS takes 14 KB in all\n"
                                  "USERS.BAK, LASTREAD.BAK and COMBINED.BAK: 5 users, the user "
                                  "base as it was before the run of 1990-11-08\n"
                                  "A plain --restore would put back the user base of 5 users as "
                                  "it was before the run of 1990-11-08, from USERS.BAK, "
                                  "LASTREAD.BAK and COMBINED.BAK\n"))
            << word;
        EXPECT_EQ(files(), before) << word;
    }
    // The .BAK files written to since: the restore would take the newest whole kept folder.
    memory_.writeAt("USERS.BAK", 60, "x");
    EXPECT_EQ(run(9, {"--list"}), kExitDone);
    EXPECT_NE(screen_.out().find("USERS.BAK, LASTREAD.BAK and COMBINED.BAK have changed since "
                                 "the run of 1990-11-08 left them there: no restore takes them\n"
                                 "A plain --restore would put back the user base of 5 users as "
                                 "it was before the run of 1990-11-07, from "
                                 "QUILLM.HIS\\19901107\n"),
              std::string::npos)
        << screen_.out();
}

// The dry run says which folders the night's --keep would remove, counting the generation the
// night moves into QUILLM.HIS, and the night then removes exactly those; and that .BAK files no
// record vouches for go to UNRECORD.
TEST_F(KeptGenerationsTest, TheDryRunForetellsWhatTheNightDoesToTheHistory) {
    for (int day = 1; day <= 4; ++day) {
        ASSERT_EQ(run(day, kPolicy), kExitDone) << screen_.err();
        aDayOfTheBbs(day);
    }
    ASSERT_EQ(keptFolders(), (std::vector<std::string>{"19901101", "19901102", "19901103"}));
    // The night's own move: 19901104 is filed, so --keep=1 leaves only it.
    const std::string foretold =
        "After the swap, --keep=1 would remove QUILLM.HIS\\19901101, the user base as it was "
        "before the run of 1990-11-01\n"
        "After the swap, --keep=1 would remove QUILLM.HIS\\19901102, the user base as it was "
        "before the run of 1990-11-02\n"
        "After the swap, --keep=1 would remove QUILLM.HIS\\19901103, the user base as it was "
        "before the run of 1990-11-03\n";
    ASSERT_EQ(run(5, {"--dry-run", "--keep=1", "Ram3", "Lnor20"}), kExitDone) << screen_.err();
    EXPECT_NE(screen_.out().find("no file was changed\n" + foretold), std::string::npos)
        << screen_.out();
    ASSERT_EQ(run(5, {"--dry-run", "Ram3", "Lnor20"}), kExitDone) << screen_.err();
    EXPECT_EQ(screen_.out().find("After the swap"), std::string::npos) << "--keep=7 keeps all";
    ASSERT_EQ(run(5, {"--keep=1", "Ram3", "Lnor20"}), kExitDone) << screen_.err();
    EXPECT_NE(screen_.out().find("Removed: QUILLM.HIS\\19901101, the user base as it was before "
                                 "the run of 1990-11-01 (beyond --keep=1)\n"
                                 "Removed: QUILLM.HIS\\19901102, the user base as it was before "
                                 "the run of 1990-11-02 (beyond --keep=1)\n"
                                 "Removed: QUILLM.HIS\\19901103, the user base as it was before "
                                 "the run of 1990-11-03 (beyond --keep=1)\n"),
              std::string::npos)
        << screen_.out();
    EXPECT_EQ(keptFolders(), std::vector<std::string>{"19901104"});

    // Without the record, the .BAK files are nobody's generation: said, then done.
    memory_.removeFile("QUILLM.GEN");
    memory_.removeFile("LASTREAD.BAK");
    ASSERT_EQ(run(6, {"--dry-run", "Ram3"}), kExitDone) << screen_.err();
    EXPECT_NE(screen_.out().find("no file was changed\nUSERS.BAK and COMBINED.BAK hold no "
                                 "generation this program recorded: the run moves them into "
                                 "QUILLM.HIS\\UNRECORD\n"),
              std::string::npos)
        << screen_.out();
    const std::string users = *memory_.contents("USERS.BAK");
    ASSERT_EQ(run(6, {"Ram3"}), kExitDone) << screen_.err();
    EXPECT_EQ(memory_.contents("QUILLM.HIS/UNRECORD/USERS.BAK"), users);
}

// A generation keeps the date of the run it preceded through restores: brought back by date,
// put back with a plain --restore, filed again by the next night, it is found by the same date
// with the same bytes. Written to while it was live, it is the user base of another day.
TEST_F(KeptGenerationsTest, AGenerationKeepsItsDateThroughARestoreAndBack) {
    for (int day = 1; day <= 4; ++day) {
        ASSERT_EQ(run(day, kPolicy), kExitDone) << screen_.err();
        aDayOfTheBbs(day);
    }
    const UserBaseImage second = keptIn("19901102");
    ASSERT_FALSE(second.users.empty());
    for (bool written : {false, true}) {
        const std::string label = written ? "written to while live" : "unchanged";
        ASSERT_EQ(run(5, {"--restore=1990-11-02"}), kExitDone) << label << screen_.err();
        ASSERT_TRUE(sameGeneration(live(), second)) << label;
        EXPECT_FALSE(memory_.exists("QUILLM.HIS/19901102/USERS.BBS")) << label;
        if (written) aDayOfTheBbs(5);
        std::string since;
        for (const char* name : {"USERS.BBS", "LASTREAD.BBS", "COMBINED.BBS"})
            if (written)
                since += std::string(name) +
                         " was written to since the run of 1990-11-05; the restore moves it, "
                         "with those writes, into the .BAK files\n";
        for (bool dry : {true, false}) {
            ASSERT_EQ(run(5, dry ? std::vector<std::string_view>{"--restore", "--dry-run"}
                                 : std::vector<std::string_view>{"--restore"}),
                      kExitDone)
                << label << screen_.err();
            EXPECT_EQ(screen_.out().substr(kBanner.size(), since.size()), since) << label;
            EXPECT_EQ(screen_.out().find("was written to since") == std::string::npos, !written)
                << label << screen_.out();
        }
        ASSERT_EQ(run(6, kPolicy), kExitDone) << label << screen_.err();
        if (!written) {
            // Filed again under its own date, and found by it.
            EXPECT_TRUE(sameGeneration(keptIn("19901102"), second)) << label;
            ASSERT_EQ(run(6, {"--dry-run", "Ram3"}), kExitDone);
            EXPECT_NE(screen_.out().find("  QUILLM.HIS\\19901102: 5 users, the user base as it "
                                         "was before the run of 1990-11-02\n"),
                      std::string::npos)
                << screen_.out();
        } else {
            // The BBS's day made it another user base: filed under the day of the run that
            // displaced it, and nothing of 1990-11-02 is kept any more.
            EXPECT_FALSE(memory_.exists("QUILLM.HIS/19901102/USERS.BBS")) << label;
            ASSERT_EQ(run(6, {"--restore=1990-11-02"}), kExitNotSwapped) << label;
            EXPECT_EQ(screen_.err(),
                      "\nUnable to restore: no kept generation of 1990-11-02 (see --list)\n");
        }
    }
}

// The dry run lists what QUILLM.HIS holds and says what --restore would take, checked by
// content as --restore checks it.
TEST_F(KeptGenerationsTest, TheDryRunListsTheKeptGenerationsAndWhatRestoreWouldTake) {
    memory_.addFile("USERS.BAK", "some other program's");
    for (int night = 1; night <= 3; ++night) {
        ASSERT_EQ(run(night, kPolicy), kExitDone);
        aDayOfTheBbs(night);
    }
    memory_.writeAt("QUILLM.HIS/19901101/USERS.BBS", std::size_t{5} * 158, "a record cut short");
    ASSERT_EQ(run(4, {"--dry-run", "Ram3"}), kExitDone) << screen_.err();
    EXPECT_NE(
        screen_.out().find("Kept in QUILLM.HIS:\n"
                           "  QUILLM.HIS\\19901101: damaged (its record or its files do "
                           "not match), left alone\n"
                           "  QUILLM.HIS\\19901102: 5 users, the user base as it was before the "
                           "run of 1990-11-02\n"
                           "  QUILLM.HIS\\UNRECORD: .BAK files no record vouched for, never "
                           "restored\n\n"
                           "--restore would find the previous generation of 5 users, the user "
                           "base as it was before the run of 1990-11-03\n"),
        std::string::npos)
        << screen_.out();
    // The .BAK files changed: --restore would take the newest kept generation instead.
    memory_.writeAt("USERS.BAK", 5, "x");
    ASSERT_EQ(run(4, {"--dry-run", "Ram3"}), kExitDone) << screen_.err();
    EXPECT_NE(screen_.out().find("--restore would find the generation of 5 users kept in "
                                 "QUILLM.HIS\\19901102, the user base as it was before the run of "
                                 "1990-11-02\n"),
              std::string::npos)
        << screen_.out();
}

// A .BAK file edited in place within the second of its time keeps its identity: the dry run
// checks its bytes as the restore does, and promises nothing the restore would refuse.
TEST_F(KeptGenerationsTest, TheDryRunChecksTheBakFilesByTheirBytesAsTheRestoreDoes) {
    memory_.setTimeStep(1'000'000'000);
    for (int night = 1; night <= 2; ++night) {
        ASSERT_EQ(run(night, kPolicy), kExitDone);
        aDayOfTheBbs(night);
    }
    const FileInfo before = memory_.infoOf("USERS.BAK");
    memory_.writeAt("USERS.BAK", 5, "x");
    ASSERT_EQ(memory_.infoOf("USERS.BAK").modified, before.modified) << "the time shows nothing";
    ASSERT_EQ(run(3, {"--dry-run", "Ram3"}), kExitDone) << screen_.err();
    EXPECT_NE(screen_.out().find("--restore would find the generation of 5 users kept in "
                                 "QUILLM.HIS\\19901101"),
              std::string::npos)
        << screen_.out();
    EXPECT_EQ(run(3, {"--restore=1990-11-02"}), kExitNotSwapped);
}

// A QUILLM.GEN this program did not write whole is said, not passed over in silence.
TEST_F(KeptGenerationsTest, TheDryRunSaysWhenQuillmGenIsNoRecordOfThisProgram) {
    ASSERT_EQ(run(1, kPolicy), kExitDone);
    aDayOfTheBbs(1);
    ASSERT_EQ(run(2, kPolicy), kExitDone);
    memory_.addFile("QUILLM.GEN", "[generations]\r\nlast=USERS.BAK\r\n");
    ASSERT_EQ(run(3, {"--dry-run", "Ram3"}), kExitDone) << screen_.err();
    EXPECT_NE(screen_.out().find("QUILLM.GEN is no generation record of this program; --restore "
                                 "would take the newest kept generation, or refuse where there is "
                                 "none\n--restore would find the generation of 5 users kept in "
                                 "QUILLM.HIS\\19901101"),
              std::string::npos)
        << screen_.out();
    memory_.failLookUp("QUILLM.GEN", EIO);
    EXPECT_EQ(run(3, {"--dry-run", "Ram3"}), kExitNotSwapped);
    EXPECT_EQ(screen_.err(), "\nUnable to open QUILLM.GEN: Input/output error\n");
}

TEST_F(KeptGenerationsTest, AHistoryThatIsNoFolderOrIsFullIsRefusedBeforeAnythingChanges) {
    memory_.addFile("QUILLM.HIS", "a file");
    auto before = files();
    EXPECT_EQ(run(1, kPolicy), kExitNotSwapped);
    EXPECT_EQ(screen_.err(),
              "\nUnable to start: QUILLM.HIS is not a folder on the disk of the user base\n");
    EXPECT_EQ(files(), before);
    memory_.removeFile("QUILLM.HIS");
    ASSERT_EQ(run(1, kPolicy), kExitDone);
    // 999 folders of the date the .BAK files were displaced on, none of them this one's.
    memory_.addDirectory("QUILLM.HIS");
    for (unsigned n = 1; n <= 999; ++n) {
        std::string folder = "QUILLM.HIS/19901101";
        if (n > 1) folder.append(1, '.').append(std::to_string(n));
        memory_.addDirectory(folder);
        memory_.addFile(folder + "/NOTE", "the sysop's");
    }
    before = files();
    EXPECT_EQ(run(2, kPolicy), kExitNotSwapped);
    EXPECT_EQ(screen_.err(),
              "\nUnable to start: QUILLM.HIS already holds 999 generations of 1990-11-01\n");
    EXPECT_EQ(files(), before);
}

// Anything under a kept folder's name that is no real folder (a link, even the owner's own, or
// a file) is listed and left alone: never counted, pruned, restored from or moved into. An
// UNRECORD that is no real folder stops the run before anything changes.
TEST_F(KeptGenerationsTest, OnlyRealFoldersAreCountedPrunedRestoredOrMovedInto) {
    for (int night = 1; night <= 3; ++night) {
        ASSERT_EQ(run(night, kPolicy), kExitDone);
        aDayOfTheBbs(night);
    }
    memory_.addDirectory("OTHER");
    memory_.addDirectory("OTHER/19901101");
    for (const char* name : {"USERS.BBS", "LASTREAD.BBS", "COMBINED.BBS", "QUILLM.GEN"})
        memory_.addFile(std::string("OTHER/19901101/") + name,
                        *memory_.contents(std::string("QUILLM.HIS/19901101/") + name));
    memory_.addSymbolicLink("QUILLM.HIS/19000101", "OTHER/19901101");
    memory_.addFile("QUILLM.HIS/19000102", "a file");
    ASSERT_EQ(run(4, {"--dry-run", "Ram3"}), kExitDone) << screen_.err();
    EXPECT_NE(screen_.out().find("  QUILLM.HIS\\19000101: not a folder, left alone\n"
                                 "  QUILLM.HIS\\19000102: not a folder, left alone\n"),
              std::string::npos)
        << screen_.out();
    const auto other = filesOf(memory_);
    ASSERT_EQ(run(4, {"Ram3", "--keep=0"}), kExitDone) << screen_.err();
    EXPECT_EQ(keptFolders(), std::vector<std::string>{});
    for (const auto& [name, bytes] : other) {
        if (name.rfind("OTHER/", 0) == 0 || name == "QUILLM.HIS/19000102") {
            EXPECT_EQ(memory_.contents(name), bytes) << name;
        }
    }
    memory_.removeFile("QUILLM.GEN");
    EXPECT_EQ(run(5, {"--restore=1900-01-01"}), kExitNotSwapped);
    EXPECT_EQ(screen_.err(),
              "\nUnable to restore: no kept generation of 1900-01-01 (see --list)\n");
    // A folder's name is said as typed: the sysop asked for that folder, not for its date.
    EXPECT_EQ(run(5, {"--restore=19000101.2"}), kExitNotSwapped);
    EXPECT_EQ(screen_.err(),
              "\nUnable to restore: no kept generation of 19000101.2 (see --list)\n");
    memory_.addSymbolicLink("QUILLM.HIS/UNRECORD", "OTHER/19901101");
    memory_.addFile("USERS.BAK", "no record vouches for it");
    const auto before = files();
    EXPECT_EQ(run(5, kPolicy), kExitNotSwapped);
    EXPECT_EQ(screen_.err(), "\nUnable to start: QUILLM.HIS\\UNRECORD is not a folder\n");
    EXPECT_EQ(files(), before);
}

// A board whose names went to another case (moved under a DOS emulator) keeps its history:
// the names inside QUILLM.HIS are found whatever their case.
TEST_F(KeptGenerationsTest, AHistoryWhoseNamesChangedCaseIsStillRestoredAndPruned) {
    std::vector<UserBaseImage> before;
    for (int night = 1; night <= 3; ++night) {
        before.push_back(live());
        ASSERT_EQ(run(night, kPolicy), kExitDone);
        aDayOfTheBbs(night);
    }
    for (const char* folder : {"19901101", "19901102"}) {
        for (const char* name : {"USERS.BBS", "LASTREAD.BBS", "COMBINED.BBS", "QUILLM.GEN"}) {
            const std::string at = std::string("QUILLM.HIS/") + folder + "/";
            ASSERT_TRUE(memory_.renameNoReplace(at + name, at + lowerAscii(name)).ok());
        }
    }
    ASSERT_EQ(run(4, {"--dry-run", "Ram3"}), kExitDone) << screen_.err();
    EXPECT_NE(
        screen_.out().find("  QUILLM.HIS\\19901101: 5 users, the user base as it was before the "
                           "run of 1990-11-01\n"),
        std::string::npos)
        << screen_.out();
    ASSERT_EQ(run(4, {"--restore=19901101"}), kExitDone) << screen_.err();
    EXPECT_TRUE(sameGeneration(live(), before[0]));
    ASSERT_EQ(run(5, {"Ram3", "--keep=0"}), kExitDone) << screen_.err();
    EXPECT_EQ(keptFolders(), std::vector<std::string>{});
}

// A folder renamed by hand to another date is not the generation its record names: listed as
// damaged, never the newest, never pruned or restored.
TEST_F(KeptGenerationsTest, AFolderRenamedByHandIsDamagedAndNeverTheNewest) {
    for (int night = 1; night <= 3; ++night) {
        ASSERT_EQ(run(night, kPolicy), kExitDone);
        aDayOfTheBbs(night);
    }
    ASSERT_TRUE(memory_.renameNoReplace("QUILLM.HIS/19901101", "QUILLM.HIS/19991231").ok());
    memory_.removeFile("QUILLM.GEN");
    ASSERT_EQ(run(4, {"--dry-run", "Ram3"}), kExitDone) << screen_.err();
    EXPECT_NE(screen_.out().find("  QUILLM.HIS\\19991231: damaged (its record or its files do "
                                 "not match), left alone\n"),
              std::string::npos)
        << screen_.out();
    EXPECT_NE(screen_.out().find("--restore would find the generation of 5 users kept in "
                                 "QUILLM.HIS\\19901102"),
              std::string::npos)
        << screen_.out();
    EXPECT_EQ(run(4, {"--restore=19991231"}), kExitNotSwapped);
    ASSERT_EQ(run(4, {"Ram3", "--keep=0"}), kExitDone) << screen_.err();
    // The .BAK files lost their record with QUILLM.GEN.
    EXPECT_EQ(keptFolders(), (std::vector<std::string>{"19991231", "UNRECORD"}));
}

// A folder that cannot be removed is said every night, and every other one beyond --keep is
// still removed: QUILLM.HIS does not grow.
TEST_F(KeptGenerationsTest, AFolderThatCannotBeRemovedStopsNoOtherFromGoing) {
    for (int night = 1; night <= 4; ++night) {
        ASSERT_EQ(run(night, kPolicy), kExitDone);
        aDayOfTheBbs(night);
    }
    memory_.setAttribute("QUILLM.HIS/19901101", "immutable");
    for (int night = 5; night <= 7; ++night) {
        ASSERT_EQ(run(night, {"Ram3", "--keep=1"}), kExitDone) << night;
        EXPECT_EQ(screen_.err(),
                  "\nUnable to remove QUILLM.HIS\\19901101: Operation not "
                  "permitted\n")
            << night;
        EXPECT_EQ(keptFolders(),
                  (std::vector<std::string>{"19901101", "1990110" + std::to_string(night - 1)}))
            << night;
        aDayOfTheBbs(night);
    }
}

// A prune stopped part-way leaves QUILLM.HIS\PRUNING, never a damaged generation; the next run
// removes it before anything else, and its dry run says it will.
TEST_F(KeptGenerationsTest, APruneCutShortIsFinishedByTheNextRun) {
    for (int night = 1; night <= 3; ++night) {
        ASSERT_EQ(run(night, kPolicy), kExitDone);
        aDayOfTheBbs(night);
    }
    MemoryFileSystem copy;
    copyInto(copy);
    FaultyFileSystem counting(copy);
    ASSERT_EQ(run(4, {"Ram3", "--keep=1"}, &counting), kExitDone);
    long second = -1, seen = 0;
    for (long i = 0; i < counting.callCount() && second < 0; ++i)
        if (counting.calls()[std::size_t(i)].rfind("remove QUILLM.HIS\\PRUNING\\", 0) == 0 &&
            ++seen == 2)
            second = i;
    ASSERT_GE(second, 0);
    FaultyFileSystem faulty(memory_);
    faulty.failFrom(second, EIO);
    (void)run(4, {"Ram3", "--keep=1"}, &faulty);
    memory_.powerCut(memory_.pendingOperations());
    ASSERT_TRUE(memory_.exists("QUILLM.HIS/PRUNING/QUILLM.GEN"));
    ASSERT_EQ(run(5, {"--dry-run", "Ram3"}), kExitDone) << screen_.err();
    EXPECT_NE(screen_.out().find("The next run first removes QUILLM.HIS\\PRUNING, left by a "
                                 "removal of a kept generation that was cut short\n"),
              std::string::npos)
        << screen_.out();
    ASSERT_EQ(run(5, {"Ram3", "--keep=1"}), kExitDone) << screen_.err();
    EXPECT_EQ(screen_.err(), "");
    EXPECT_EQ(keptFolders(), std::vector<std::string>{"19901104"});
}

// A move into QUILLM.HIS that fell back to hard links and stopped before the old names went
// leaves each .BAK file under two names. The next run finishes the move before it uses them:
// a restore through the .BAK names would otherwise put the kept copy itself in place, and the
// BBS's next write would change the kept generation too.
TEST_F(KeptGenerationsTest, AMoveCutShortBetweenItsLinkAndItsUnlinkIsFinishedFirst) {
    for (int night = 1; night <= 2; ++night) {
        ASSERT_EQ(run(night, kPolicy), kExitDone);
        aDayOfTheBbs(night);
    }
    const UserBaseImage kept = {*memory_.contents("USERS.BAK"), *memory_.contents("LASTREAD.BAK"),
                                *memory_.contents("COMBINED.BAK")};
    memory_.addDirectory("QUILLM.HIS/19901102");
    memory_.addFile("QUILLM.HIS/19901102/QUILLM.GEN", *memory_.contents("QUILLM.GEN"));
    for (const RecordFilePair& pair : kRecordFiles)
        memory_.addLink(std::string("QUILLM.HIS/19901102/") + pair.live, pair.backup);
    ASSERT_EQ(run(3, {"--restore"}), kExitDone) << screen_.err();
    EXPECT_NE(screen_.err().find("the move was finished"), std::string::npos) << screen_.err();
    EXPECT_TRUE(sameGeneration(live(), kept));
    aDayOfTheBbs(3);
    EXPECT_TRUE(sameGeneration(keptIn("19901102"), kept) ||
                !memory_.exists("QUILLM.HIS/19901102/USERS.BBS"))
        << "the BBS's write reached the kept copy";
    EXPECT_EQ(memory_.infoOf("USERS.BBS").links, 1u);
}

// A move cut short into a folder filed above a gap in its date's numbers (the folders below
// it removed by restores) is found and finished all the same, never split with UNRECORD.
TEST_F(KeptGenerationsTest, AMoveCutShortAboveAGapInItsDateIsFinished) {
    for (int night = 1; night <= 2; ++night) {
        ASSERT_EQ(run(night, kPolicy), kExitDone);
        aDayOfTheBbs(night);
    }
    const UserBaseImage kept = {*memory_.contents("USERS.BAK"), *memory_.contents("LASTREAD.BAK"),
                                *memory_.contents("COMBINED.BAK")};
    // 19901102 and .2 are gone; .3 was begun and holds the record and USERS.BBS alone.
    memory_.addDirectory("QUILLM.HIS/19901102.3");
    memory_.addFile("QUILLM.HIS/19901102.3/QUILLM.GEN", *memory_.contents("QUILLM.GEN"));
    memory_.addFile("QUILLM.HIS/19901102.3/USERS.BBS", kept.users);
    memory_.removeFile("USERS.BAK");
    ASSERT_EQ(run(3, kPolicy), kExitDone) << screen_.err();
    EXPECT_NE(screen_.err().find("QUILLM.HIS\\19901102.3; the move was finished"),
              std::string::npos)
        << screen_.err();
    EXPECT_TRUE(sameGeneration(keptIn("19901102.3"), kept));
    EXPECT_FALSE(memory_.exists("QUILLM.HIS/UNRECORD/LASTREAD.BAK"));
}

// QUILLM.GEN that is no regular file (a folder, a link; a pipe on a host) would hold the run
// in a read or lead it elsewhere: at the top it stops every mode, in a kept folder that folder
// is damaged.
TEST_F(KeptGenerationsTest, AQuillmGenThatIsNoRegularFileIsNeverRead) {
    for (int night = 1; night <= 3; ++night) {
        ASSERT_EQ(run(night, kPolicy), kExitDone);
        aDayOfTheBbs(night);
    }
    memory_.removeFile("QUILLM.HIS/19901101/QUILLM.GEN");
    memory_.addDirectory("QUILLM.HIS/19901101/QUILLM.GEN");
    ASSERT_EQ(run(4, {"--dry-run", "Ram3"}), kExitDone) << screen_.err();
    EXPECT_NE(screen_.out().find("  QUILLM.HIS\\19901101: damaged"), std::string::npos)
        << screen_.out();
    memory_.removeFile("QUILLM.GEN");
    memory_.addSymbolicLink("QUILLM.GEN", "USERS.BBS");
    const auto before = files();
    for (const std::vector<std::string_view>& mode :
         {kPolicy, {"--dry-run", "Ram3"}, {"--restore"}}) {
        EXPECT_EQ(run(4, mode), kExitNotSwapped) << mode[0];
        EXPECT_EQ(screen_.err(), "\nUnable to open QUILLM.GEN: not a regular file\n") << mode[0];
        EXPECT_EQ(files(), before) << mode[0];
    }
}

// A board with a history (the live files, a recorded .BAK generation, two kept folders), and
// each look of a night failing in turn (a look-up, a listing or an open for reading): the
// failure is said or the night completes, never is it taken for an absence. After a clean
// night every generation is still on the board, and UNRECORD holds none that was recorded.
TEST_F(KeptGenerationsTest, AFailedLookIsAFailureNeverAnAbsence) {
    std::vector<UserBaseImage> generations;
    auto setUp = [&] {
        memory_ = MemoryFileSystem();
        SetUp();
        generations.clear();
        for (int night = 1; night <= 3; ++night) {
            generations.push_back(live());
            ASSERT_EQ(run(night, kPolicy), kExitDone);
            aDayOfTheBbs(night);
        }
        generations.push_back(live());
    };
    setUp();
    FaultyFileSystem counting(memory_);
    ASSERT_EQ(run(4, kPolicy, &counting), kExitDone);
    const std::vector<std::string> looks = counting.looks();
    ASSERT_GT(looks.size(), 20u);
    std::map<std::string, int> outcomes;
    for (std::size_t i = 0; i < looks.size(); ++i) {
        const std::string label = std::to_string(i) + " " + looks[i];
        setUp();
        FaultyFileSystem faulty(memory_);
        faulty.failLook(static_cast<long>(i), EIO);
        const int status = run(4, kPolicy, &faulty);
        const std::string err = screen_.err();
        if (status != kExitDone) {
            EXPECT_NE(err.find("Input/output error"), std::string::npos) << label << err;
        }
        ++outcomes[std::to_string(status)];
        ASSERT_EQ(run(5, kPolicy), kExitDone) << label << screen_.err();
        const testing::Files after = testing::withoutUnrecorded(files());
        for (std::size_t g = 0; g < generations.size(); ++g)
            EXPECT_TRUE(testing::generationFound(after, generations[g]))
                << label << " #" << g << " only in UNRECORD, or nowhere";
    }
    for (const auto& [status, times] : outcomes)
        std::printf("  %4d  exit %s\n", times, status.c_str());
}

}  // namespace
}  // namespace quill
