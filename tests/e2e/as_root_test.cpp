// What only root can set up: another owner, an immutable folder, a small disk.

#include "e2e/end_to_end.h"

namespace quill::e2e {
namespace {

TEST_F(EndToEnd, ARunAsRootLeavesTheBbsItsOwnFiles) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to give the files to another user";
    addUserBase(exampleUsers());
    // Three different modes, so a run that gave every file one fixed mode, or swapped two of them,
    // would fail below.
    const std::pair<const char*, mode_t> files[] = {
        {"USERS.BBS", 0660}, {"LASTREAD.BBS", 0640}, {"COMBINED.BBS", 0600}};
    for (const auto& [name, mode] : files) {
        ASSERT_EQ(chown((dir_ / name).c_str(), 65534, 65534), 0);
        ASSERT_EQ(chmod((dir_ / name).c_str(), mode), 0);
    }
    ASSERT_EQ(chown(dir_.c_str(), 65534, 65534), 0);
    // Lets uid 65534 pass through the parent folder to reach the board in the runs under setpriv.
    ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
    Outcome o = run({"Ram3", "Del30", "Log"});
    ASSERT_EQ(o.status, 0) << o.err;
    // The swap puts rewritten files under these names, so owner and mode hold only if the run
    // carried them over to the new files.
    for (const auto& [name, mode] : files) {
        struct stat st {};
        ASSERT_EQ(stat((dir_ / name).c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u) << name;
        EXPECT_EQ(st.st_gid, 65534u) << name;
        // The mask drops the file type bits and keeps the permissions with setuid, setgid and
        // sticky.
        EXPECT_EQ(st.st_mode & 07777, mode) << name;
    }
    // What the run created belongs to the BBS's account too, so its own next run can go on.
    for (const char* name : {"quillm.asc", "quillm.ans", "RATIO.LOG", "QUILLM.GEN"}) {
        struct stat st {};
        ASSERT_EQ(stat((dir_ / name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_uid, 65534u) << name;
        EXPECT_EQ(st.st_gid, 65534u) << name;
    }
    // The same command as the account itself, with root's supplementary groups cleared so that
    // they cannot lend it access. It fails if the root run left anything this account cannot open
    // or replace.
    const Outcome bbs =
        runProgram(dir_,
                   {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "faketime", "-f",
                    std::string("@") + kFakeTime, QUILLMETER_BINARY, "Ram3", "Del30", "Log"},
                   root_);
    EXPECT_EQ(bbs.status, 0) << bbs.err;
    // A restore has to open and rename both sets of record files, so it also shows that the .BAK
    // files are usable by this account.
    const Outcome restore = runProgram(dir_,
                                       {"setpriv", "--reuid=65534", "--regid=65534",
                                        "--clear-groups", QUILLMETER_BINARY, "--restore"},
                                       root_);
    EXPECT_EQ(restore.status, 0) << restore.err;
}

// A directory the swap cannot rename in: refused before any output is opened, so last night's
// .BAK files keep their generation.
TEST_F(EndToEnd, ADirectoryThatRefusesRenamesIsRefusedBeforeAnythingChanges) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, for chattr and to run as another user";
    addUserBase(exampleUsers());
    // A completed run first, so that there are .BAK files and a QUILLM.GEN for --restore to get as
    // far as the rename check.
    ASSERT_EQ(run({"Ram3", "Llow10", "Lnor20"}).status, 0);
    const auto before = files();
    const std::string refused =
        "\nUnable to start: the swap cannot rename files in this directory: ";
    // An immutable directory refuses new, removed and renamed entries even to root, while the
    // files in it can still be written. That leaves the rename check as the one to catch it.
    if (std::system(("chattr +i '" + dir_.string() + "' 2>/dev/null").c_str()) == 0) {
        for (const char* mode : {"Ram3", "--restore"}) {
            const Outcome o = run({mode});
            EXPECT_EQ(o.status, 1) << mode;
            EXPECT_EQ(o.err, refused + "Operation not permitted\n") << mode;
        }
        // The dry run of a restore goes through the same checkSwappable, so it must give the same
        // refusal.
        EXPECT_EQ(run({"--restore", "--dry-run"}).err, refused + "Operation not permitted\n");
        // Cleared before going on: while the flag is set, the chmod of the directory below would
        // fail, and so would deleting its files.
        EXPECT_EQ(std::system(("chattr -i '" + dir_.string() + "'").c_str()), 0);
        EXPECT_EQ(files(), before);
    } else {
        // Marks the test as failed but lets the second half run, which needs no chattr.
        ADD_FAILURE() << "chattr +i refused on " << dir_;
    }
    // The BBS's account, whose files these are, but not the directory.
    for (const auto& [name, bytes] : before)
        ASSERT_EQ(chmod((dir_ / name).c_str(), 0666), 0);
    ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
    // Others may list and enter the directory but not write to it, so a rename gives "Permission
    // denied" (EACCES), where the immutable flag gave "Operation not permitted" (EPERM).
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    const Outcome o = runProgram(
        dir_,
        {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", QUILLMETER_BINARY, "Ram3"},
        root_);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, refused + "Permission denied\n");
    EXPECT_EQ(files(), before);
}

// A file system too small for what the run may write: refused before the first truncation.
TEST_F(EndToEnd, ADiskTooSmallForTheRewriteIsRefusedBeforeAnythingChanges) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to mount a small tmpfs";
    const fs::path small = root_ / "small";
    fs::create_directory(small);
    // Root in a container may still lack the right to mount, so a refusal skips the test and does
    // not fail it.
    if (std::system(
            ("mount -t tmpfs -o size=4m tmpfs '" + small.string() + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "this machine cannot mount a tmpfs";
    board_.moveTo(small / "bbs");
    fs::create_directory(dir_);
    std::vector<UserProfile> users;
    users.reserve(1700);
    for (int i = 0; i < 1700; ++i)
        users.push_back(user(("Caller " + std::to_string(i)).c_str(), "11-01-90", 20, 40, 8));
    // Only the first 1000 of the 1700 users, so the .BAK files this run leaves are too short for
    // the later base and the rewrite needs new space.
    addUserBase(std::vector<UserProfile>(users.begin(), users.begin() + 1000));
    ASSERT_EQ(run({"Ram3", "Log"}).status, 0);  // last night's run fitted
    // The base grew since, and the disk filled up with other things.
    addUserBase(users);
    // Leaves about `leave` bytes free by writing one filler beside the board: with 1048576 bytes
    // free and 409600 to leave, it writes 638976.
    auto fillTo = [&](std::uint64_t leave) {
        struct statvfs st {};
        ASSERT_EQ(statvfs(small.c_str(), &st), 0);
        const std::uint64_t free = std::uint64_t(st.f_bavail) * st.f_frsize;
        // Both numbers are unsigned, so without this check a disk already fuller than asked would
        // make the filler's size wrap round to a huge one.
        ASSERT_GT(free, leave);
        writeFile(small / "filler", std::string(free - leave, 'f'));
    };
    fillTo(std::uint64_t{400} * 1024);
    const auto before = files();
    const Outcome o = run({"Ram3", "Log"});
    EXPECT_EQ(o.status, 1);
    // rfind from position 0 can match only at the start, so this tests a prefix. The figure is
    // checked by its first digit alone: 400 KB passes, 396 would not.
    EXPECT_EQ(o.err.rfind("\nUnable to start: the disk holding USERS.BAK has 4", 0), 0u) << o.err;
    EXPECT_NE(o.err.find(" KB free; the rewritten user base may need up to "), std::string::npos)
        << o.err;
    EXPECT_EQ(files(), before);
    // With the filler gone the same command must succeed, which shows that space was the only
    // reason for the refusal.
    fs::remove(small / "filler");
    const Outcome roomy = run({"Ram3", "Log"});
    EXPECT_EQ(roomy.status, 0) << roomy.err;
    // The board is pointed back at its usual place before the tmpfs, and the folder on it, goes
    // away.
    board_.moveTo(root_ / "bbs");
    EXPECT_EQ(std::system(("umount '" + small.string() + "'").c_str()), 0);
}

}  // namespace
}  // namespace quill::e2e
