// What --list and the dry run say of the kept generations, each changing nothing.

#include "support/kept_fixture.h"

namespace quill::kept_tests {
namespace {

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

}  // namespace
}  // namespace quill::kept_tests
