// Whose files: the lock, the board's owner and group, and links another user made.

#include "support/run_fixture.h"

namespace quill::run_tests {
namespace {

// A member of the BBS's group who is not its owner: the new files are the runner's, in the
// BBS's group with its mode, so the BBS can still write them; and the next night works too.
TEST_F(RunTest, AMemberOfTheBbsGroupLeavesItsFilesInThatGroup) {
    addUserBase(exampleUsers());
    for (const char* name : {"USERS.BBS", "LASTREAD.BBS", "COMBINED.BBS"})
        memory_.setOwnerAndMode(name, 0664, 1, 1);
    memory_.runAs(65534, 65534, {1});
    for (int night = 0; night < 2; ++night) {
        ASSERT_EQ(run({"Ram3", "Del30"}), kExitDone) << night << screen_.err();
        for (const char* name : {"USERS.BBS", "LASTREAD.BBS", "COMBINED.BBS"}) {
            const FileInfo info = memory_.infoOf(name);
            EXPECT_EQ(info.group, 1u) << name;
            EXPECT_EQ(info.mode, 0664u) << name;
        }
    }
    const FileInfo kept = memory_.infoOf("QUILLM.HIS");
    EXPECT_EQ(kept.group, 1u);
    EXPECT_EQ(kept.mode, 0775u) << "search added where read is given";
}

// Run by root, the run becomes USERS.BBS's owner first; the rewritten files then take the mode
// of the files they replace, and their owner and group as far as that owner may give them.
TEST_F(RunTest, ARootRunBecomesTheBoardsOwnerAndGivesWhatThatOwnerMay) {
    addUserBase(exampleUsers());
    memory_.setOwnerAndMode("USERS.BBS", 0660, 65534, 65534);
    memory_.setOwnerAndMode("LASTREAD.BBS", 0640, 65534, 100);
    memory_.setOwnerAndMode("COMBINED.BBS", 0600, 1000, 1000);
    memory_.setGroupsOf(65534, {100});
    ASSERT_EQ(run({"Ram3", "Del30"}), kExitDone);
    EXPECT_EQ(memory_.becameOwner(), std::optional<std::uint32_t>(65534));
    const std::tuple<const char*, std::uint32_t, std::uint32_t, std::uint32_t> expected[] = {
        {"USERS.BBS", 0660, 65534, 65534},    {"LASTREAD.BBS", 0640, 65534, 100},
        {"COMBINED.BBS", 0600, 65534, 65534},  // 1000's own is not the owner's to give
        {"USERS.BAK", 0660, 65534, 65534},    {"QUILLM.GEN", 0660, 65534, 65534},
        {"quillm.asc", 0660, 65534, 65534}};
    for (const auto& [name, mode, owner, group] : expected) {
        const FileInfo info = memory_.infoOf(name);
        EXPECT_EQ(info.mode, mode) << name;
        EXPECT_EQ(info.owner, owner) << name;
        EXPECT_EQ(info.group, group) << name;
    }
}

// A shared board: the BBS's nodes are users of one group that may write the board's folder.
// A link one of them planted at a report, or as a folder of the display path, is refused
// before anything changes; the board's owner's own link is written through, as ever.
TEST_F(RunTest, AReportLinkAnotherUserMadeIsRefusedBeforeAnythingChanges) {
    struct Case {
        const char* label;
        const char* link;
        const char* target;
        const char* refusal;
    };
    const Case cases[] = {
        {"the log", "RATIO.LOG", "OUTSIDE/profile", "RATIO.LOG"},
        {"a bulletin", "TXT/quillm.asc", "OUTSIDE/profile", "QUILLM.ASC"},
        {"a folder of the display path", "TXT", "OUTSIDE", "QUILLM.ASC"},
    };
    for (const Case& c : cases) {
        for (const std::uint32_t maker : {1001u, 500u}) {
            const std::string label = std::string(c.label) + " by " + std::to_string(maker);
            memory_ = MemoryFileSystem();
            screen_ = ScreenConsole();
            addUserBase(exampleUsers(), "TXT\\");
            for (const char* name : {"USERS.BBS", "LASTREAD.BBS", "COMBINED.BBS", "CONFIG.RA"})
                memory_.setOwnerAndMode(name, 0660, 500, 50);
            memory_.setOwnerAndMode(".", 02770, 500, 50);
            memory_.addDirectory("OUTSIDE");
            memory_.addFile("OUTSIDE/profile", "root's own");
            if (std::string(c.link) != "TXT") memory_.addDirectory("TXT");
            memory_.addSymbolicLink(c.link, c.target, maker);
            const auto before = files();
            const int status = run({"Ram3", "Log"});
            if (maker == 500) {
                EXPECT_EQ(status, kExitDone) << label << screen_.err();
                continue;
            }
            EXPECT_EQ(status, kExitNotSwapped) << label;
            EXPECT_EQ(screen_.err(), std::string("\nUnable to open ") + c.refusal +
                                         ": a symbolic link that another user made\n")
                << label;
            EXPECT_EQ(files(), before) << label;
        }
    }
}

// A lock that cannot be asked for stops every mode before anything changes: two runs at once
// would race through the same renames. Where the file system keeps no locks, QUILLM.LCK
// stands in: held by a process that runs (here or on another host) it keeps the run out; one
// left by a process of this host that is gone is taken over.
// Invariant 1: one run at a time; no way through the run skips the lock.
TEST_F(RunTest, TheLockIsNeverSkipped) {
    addUserBase(exampleUsers());
    const auto before = files();
    memory_.failLock(EIO);
    for (const std::vector<std::string_view>& mode :
         {std::vector<std::string_view>{"Ram3"}, {"--dry-run", "Ram3"}, {"--restore"}}) {
        screen_ = ScreenConsole();
        EXPECT_EQ(run(mode), kExitNotSwapped) << mode[0];
        EXPECT_EQ(screen_.err(), "\nUnable to lock the board's directory: Input/output error\n")
            << mode[0];
        EXPECT_EQ(files(), before) << mode[0];
    }
    memory_.failLock(ENOLCK);
    memory_.setRunning({77});
    const std::string held =
        "\nUnable to start: another run of quillmeter is using this directory\n";
    for (const char* holder : {"77 memory\n", "78 elsewhere\n", "torn"}) {
        memory_.addFile("QUILLM.LCK", holder);
        const auto locked = files();
        for (const std::vector<std::string_view>& mode :
             {std::vector<std::string_view>{"Ram3"}, {"--dry-run", "Ram3"}}) {
            screen_ = ScreenConsole();
            EXPECT_EQ(run(mode), kExitNotSwapped) << holder;
            EXPECT_EQ(screen_.err(), held) << holder;
            EXPECT_EQ(files(), locked) << holder;
        }
    }
    memory_.addFile("QUILLM.LCK", "78 memory\n");
    screen_ = ScreenConsole();
    ASSERT_EQ(run({"--dry-run", "Ram3"}), kExitDone) << screen_.err();
    EXPECT_TRUE(memory_.exists("QUILLM.LCK"));
    screen_ = ScreenConsole();
    ASSERT_EQ(run({"Ram3", "Llow10", "Lnor20"}), kExitDone) << screen_.err();
    EXPECT_EQ(screen_.err(),
              "\nQUILLM.LCK was left by a run (process 78) that no longer runs; its lock was "
              "taken over\n");
    EXPECT_FALSE(memory_.exists("QUILLM.LCK"));
    EXPECT_EQ(memory_.contents("USERS.BAK"), base_.users) << "the swap was made";
}

// A member of the board's group runs it: the files it creates take USERS.BBS's group and
// permission bits, so the other members keep their access.
TEST_F(RunTest, AMembersRunGivesWhatItCreatesTheBoardsGroupAndMode) {
    addUserBase(exampleUsers());
    for (const char* name : {"USERS.BBS", "LASTREAD.BBS", "COMBINED.BBS"})
        memory_.setOwnerAndMode(name, 0664, 500, 50);
    memory_.runAs(501, 501, {50});
    ASSERT_EQ(run({"Ram3", "Log"}), kExitDone) << screen_.err();
    for (const char* name : {"QUILLM.GEN", "quillm.asc", "quillm.ans", "RATIO.LOG", "USERS.BAK"}) {
        const FileInfo info = memory_.infoOf(name);
        EXPECT_EQ(info.mode, 0664u) << name;
        EXPECT_EQ(info.group, 50u) << name;
    }
}

// Root's own board in a directory others may write is refused before anything is opened; the
// owner's account that cannot be taken on stops the run too.
TEST_F(RunTest, ARootRunRefusesWhatItCannotRunAsTheOwnerOf) {
    addUserBase(exampleUsers());
    memory_.setOwnerAndMode(".", 0775, 0, 50);
    EXPECT_EQ(run({"Ram3"}), kExitNotSwapped);
    EXPECT_EQ(screen_.err(),
              "\nUnable to start: USERS.BBS belongs to root but the board's directory is "
              "writable by other users; run the program as the board's owner, or make the "
              "directory writable by root alone\n");
    EXPECT_FALSE(memory_.exists("USERS.BAK"));
    memory_.setOwnerAndMode(".", 0755, 0, 0);
    EXPECT_EQ(run({"Ram3"}), kExitDone);
}

}  // namespace
}  // namespace quill::run_tests
