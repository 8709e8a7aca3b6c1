// A move, a prune or a run the machine cut short, and a look that fails: the history loses no
// generation, and the next run finishes what was begun.

#include "support/kept_fixture.h"

namespace quill::kept_tests {
namespace {

// A run that stops after it moved the .BAK files aside leaves that generation kept, and
// --restore takes it; so does a run whose swap was rolled back.
// Invariant 4: the record never names .BAK files that no longer hold its generation.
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
}  // namespace quill::kept_tests
