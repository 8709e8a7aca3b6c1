// The kept generations in QUILLM.HIS, run in-process night after night: how many are kept, which
// are pruned, and a restore of any of them.

#include "support/kept_fixture.h"

namespace quill::kept_tests {
namespace {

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

}  // namespace
}  // namespace quill::kept_tests
