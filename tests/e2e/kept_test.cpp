// The kept generations through the built program, on the machine's own file systems: nights
// under libfaketime, a board copied with cp -a, a Ctrl-C after the move, a run by a member of
// the BBS's group, a record file that refuses renames, a disk nearly full, and a file system
// whose times have whole seconds. Each ends with nothing lost.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "support/board.h"
#include "support/generations.h"
#include "support/held_program.h"
#include "support/program_run.h"
#include "support/user_base_builder.h"

namespace quill {
namespace {

namespace fs = std::filesystem;
using testing::exampleUsers;
using testing::Files;
using testing::generationFound;
using testing::liveGeneration;
using testing::makeConfig;
using testing::makeUserBase;
using testing::Outcome;
using testing::runProgram;
using testing::sameGeneration;
using testing::snapshot;
using testing::UserBaseImage;
using testing::writeFile;

class KeptGenerations : public ::testing::Test {
  protected:
    void addUserBase() { board_.layOut(makeUserBase(exampleUsers())); }
    // A run on 1990-11-`day` at night, under libfaketime; `prefix` runs it (strace, setpriv).
    Outcome run(int day, const std::vector<std::string>& arguments,
                std::vector<std::string> prefix = {}) {
        return board_.run({arguments, testing::night(day), std::move(prefix)});
    }
    // The BBS's day: a caller's record in each live file changes.
    void aDay(int day) { board_.aCallerWrites(static_cast<char>('a' + day)); }
    UserBaseImage live() const { return board_.live(); }

    const std::vector<std::string> kPolicy = {"Ram3", "Lnor20"};
    testing::Board board_{"quill-kept-"};
    const fs::path& root_ = board_.root();
    const fs::path& dir_ = board_.dir();
};

// Nights on real folders: each kept in a folder of its date, the newest --keep of them left,
// a date brought back exactly, and a plain --restore swapping back.
TEST_F(KeptGenerations, NightsKeepTheirGenerationsAndARestoreOfADateBringsOneBack) {
    addUserBase();
    std::vector<UserBaseImage> began;
    for (int night = 1; night <= 5; ++night) {
        began.push_back(live());
        const Outcome o = run(night, {"Ram3", "Lnor20", "--keep=3"});
        ASSERT_EQ(o.status, 0) << o.err;
        aDay(night);
    }
    // Folders 19901101 to 19901104 were made, each the generation a night began with; three
    // stay.
    std::vector<std::string> folders;
    for (const auto& e : fs::directory_iterator(dir_ / "QUILLM.HIS"))
        folders.push_back(e.path().filename().string());
    std::sort(folders.begin(), folders.end());
    ASSERT_EQ(folders, (std::vector<std::string>{"19901102", "19901103", "19901104"}));
    const fs::path kept = dir_ / "QUILLM.HIS" / "19901102";
    EXPECT_EQ(testing::readFile((kept / "USERS.BBS").string()), began[1].users);
    EXPECT_TRUE(fs::exists(kept / "QUILLM.GEN"));
    struct stat st {};
    ASSERT_EQ(stat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u) << "0644 with search wherever read is given";

    const UserBaseImage current = live();
    const Outcome restored = run(6, {"--restore=1990-11-02"});
    ASSERT_EQ(restored.status, 0) << restored.err;
    EXPECT_TRUE(sameGeneration(live(), began[1]));
    EXPECT_FALSE(fs::exists(kept));
    const Outcome back = run(6, {"--restore"});
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_TRUE(sameGeneration(live(), current));
}

// Two runs in one night: the generation before the first is not lost to the second.
TEST_F(KeptGenerations, TwoRunsInOneNightLoseNothing) {
    addUserBase();
    ASSERT_EQ(run(1, kPolicy).status, 0);
    aDay(1);
    const UserBaseImage first = live();
    ASSERT_EQ(run(2, kPolicy).status, 0);
    const UserBaseImage second = live();
    ASSERT_EQ(run(2, kPolicy).status, 0);
    ASSERT_EQ(run(2, kPolicy).status, 0);
    const Files after = snapshot(dir_);
    EXPECT_TRUE(generationFound(after, first));
    EXPECT_TRUE(generationFound(after, second));
    EXPECT_TRUE(fs::exists(dir_ / "QUILLM.HIS" / "19901102.2" / "USERS.BBS"));
}

// A board copied with cp -a (a move to a new disk, a restore from a backup) has new inodes:
// --restore checks the .BAK files by their bytes and takes them.
TEST_F(KeptGenerations, ABoardCopiedWithCpAIsStillRestorable) {
    addUserBase();
    const UserBaseImage before = live();
    ASSERT_EQ(run(1, kPolicy).status, 0);
    const fs::path copy = root_ / "copy";
    ASSERT_EQ(std::system(("cp -a '" + dir_.string() + "' '" + copy.string() + "'").c_str()), 0);
    board_.moveTo(copy);
    const Outcome dry = run(2, {"--dry-run", "Ram3"});
    EXPECT_NE(dry.out.find("--restore would find the previous generation of 5 users"),
              std::string::npos)
        << dry.out;
    const Outcome o = run(2, {"--restore"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(sameGeneration(live(), before));
}

// Ctrl-C in the moment after the .BAK files moved aside: the run ends, and --restore takes the
// generation it moved.
TEST_F(KeptGenerations, AStopAfterTheMoveLeavesTheGenerationForRestore) {
    addUserBase();
    const UserBaseImage before = live();
    ASSERT_EQ(run(1, kPolicy).status, 0);
    aDay(1);
    // Ctrl-C as QUILLM.GEN is removed, once the .BAK files it names were moved. (strace goes
    // inside libfaketime, whose own start removes a semaphore.)
    const Outcome stopped =
        runProgram(dir_,
                   {"faketime", "-f", "@1990-11-02 03:00:00", "strace", "-qq", "-o", "/dev/null",
                    "-e", "trace=unlinkat", "-e", "inject=unlinkat:signal=SIGINT:when=1",
                    QUILLMETER_BINARY, "Ram3", "Lnor20"},
                   root_);
    EXPECT_EQ(stopped.status, 130);
    EXPECT_FALSE(fs::exists(dir_ / "QUILLM.GEN"));
    EXPECT_TRUE(fs::exists(dir_ / "QUILLM.HIS" / "19901101" / "USERS.BBS"));
    const Outcome o = run(2, {"--restore"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(sameGeneration(live(), before));
}

// A member of the BBS's group who is not its owner: the BBS keeps its access, night after
// night, and nothing is lost.
TEST_F(KeptGenerations, AMemberOfTheBbsGroupKeepsItsAccessNightAfterNight) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to give the board to another user";
    addUserBase();
    const uid_t daemonUser = 1;  // daemon:daemon on Debian
    const gid_t daemonGroup = 1;
    ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
    for (const auto& e : fs::directory_iterator(dir_)) {
        ASSERT_EQ(chown(e.path().c_str(), daemonUser, daemonGroup), 0);
        ASSERT_EQ(chmod(e.path().c_str(), 0664), 0);
    }
    ASSERT_EQ(chown(dir_.c_str(), daemonUser, daemonGroup), 0);
    ASSERT_EQ(chmod(dir_.c_str(), 0775), 0);
    const std::vector<std::string> nobody = {"setpriv", "--reuid=65534", "--regid=65534",
                                             "--groups=1"};
    std::vector<UserBaseImage> generations = {live()};
    for (int night = 1; night <= 3; ++night) {
        const Outcome o = run(night, kPolicy, nobody);
        ASSERT_EQ(o.status, 0) << night << o.err;
        for (const char* name : {"USERS.BBS", "LASTREAD.BBS", "COMBINED.BBS", "USERS.BAK"}) {
            struct stat st {};
            ASSERT_EQ(stat((dir_ / name).c_str(), &st), 0);
            EXPECT_EQ(st.st_gid, daemonGroup) << night << name;
            EXPECT_EQ(st.st_mode & 0777, 0664u) << night << name;
        }
        // The BBS, as daemon, writes its files.
        const Outcome bbs = runProgram(
            dir_,
            {"setpriv", "--reuid=1", "--regid=1", "--clear-groups", "sh", "-c",
             "printf x >> USERS.BBS && printf x >> USERS.BBS && truncate -s -2 USERS.BBS"},
            root_);
        EXPECT_EQ(bbs.status, 0) << night << bbs.err;
        aDay(night);
        generations.push_back(live());
    }
    const Files after = snapshot(dir_);
    for (std::size_t g = 0; g + 1 < generations.size(); ++g)
        EXPECT_TRUE(generationFound(after, generations[g])) << g;
}

// A live file with the immutable attribute: found before anything changes.
TEST_F(KeptGenerations, AnImmutableRecordFileIsRefusedBeforeAnythingChanges) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, for chattr";
    addUserBase();
    ASSERT_EQ(run(1, kPolicy).status, 0);
    if (std::system(("chattr +i '" + (dir_ / "USERS.BBS").string() + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "this file system keeps no immutable attribute";
    const Files before = snapshot(dir_);
    const Outcome o = run(2, kPolicy);
    EXPECT_EQ(std::system(("chattr -i '" + (dir_ / "USERS.BBS").string() + "'").c_str()), 0);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "\nUnable to start: USERS.BBS cannot be renamed: it is immutable\n");
    EXPECT_EQ(snapshot(dir_), before);
}

// A nearly full disk, at every level of room from none to enough: the run completes, or stops
// with the previous generation still there to restore and the live files as they were.
TEST_F(KeptGenerations, ANearlyFullDiskLosesNothingAtAnyLevel) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to mount a small tmpfs";
    const fs::path small = root_ / "small";
    fs::create_directory(small);
    if (std::system(
            ("mount -t tmpfs -o size=2m tmpfs '" + small.string() + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "this machine cannot mount a tmpfs";
    board_.moveTo(small / "bbs");
    int completed = 0, refused = 0;
    for (std::uint64_t room = 0; room <= std::uint64_t{96} * 1024;
         room += std::uint64_t{4} * 1024) {
        fs::remove_all(dir_);
        fs::remove(small / "filler");
        fs::create_directory(dir_);
        addUserBase();
        ASSERT_EQ(run(1, kPolicy).status, 0);
        aDay(1);
        const UserBaseImage previous{testing::readFile((dir_ / "USERS.BAK").string()),
                                     testing::readFile((dir_ / "LASTREAD.BAK").string()),
                                     testing::readFile((dir_ / "COMBINED.BAK").string())};
        const UserBaseImage current = live();
        struct statvfs st {};
        ASSERT_EQ(statvfs(small.c_str(), &st), 0);
        const std::uint64_t free = std::uint64_t(st.f_bavail) * st.f_frsize;
        if (free > room) writeFile(small / "filler", std::string(free - room, 'f'));
        const Outcome o = run(2, kPolicy);
        const Files after = snapshot(dir_);
        EXPECT_TRUE(generationFound(after, previous)) << room << " " << o.err;
        EXPECT_TRUE(generationFound(after, current)) << room << " " << o.err;
        if (o.status == 0) {
            ++completed;
            continue;
        }
        ++refused;
        EXPECT_EQ(o.status, 1) << room << " " << o.err;
        EXPECT_TRUE(sameGeneration(live(), current)) << room;
        fs::remove(small / "filler");
        const Outcome restore = run(2, {"--restore"});
        EXPECT_EQ(restore.status, 0) << room << " " << restore.err;
        EXPECT_TRUE(sameGeneration(live(), previous)) << room;
    }
    EXPECT_GT(completed, 0);
    EXPECT_GT(refused, 0);
    board_.moveTo(root_ / "bbs");
    EXPECT_EQ(std::system(("umount '" + small.string() + "'").c_str()), 0);
}

// Where times have whole seconds (ext4 made with 128-byte inodes), a caller's record written
// in place during the run keeps the file's size and time: its bytes tell, and nothing is
// swapped over it.
TEST_F(KeptGenerations, AWriteWithinOneSecondIsSeenOnAFileSystemOfWholeSeconds) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to mount a loop file system";
    const fs::path image = root_ / "ext4.img", mountPoint = root_ / "ext4";
    fs::create_directory(mountPoint);
    writeFile(image, "");
    fs::resize_file(image, std::uintmax_t{32} * 1024 * 1024);
    if (std::system(("mkfs.ext4 -q -I 128 -F '" + image.string() +
                     "' >/dev/null 2>&1 && mount "
                     "-o loop '" +
                     image.string() + "' '" + mountPoint.string() + "' 2>/dev/null")
                        .c_str()) != 0)
        GTEST_SKIP() << "this machine cannot make or mount an ext4 loop file system";
    board_.moveTo(mountPoint / "bbs");
    int seen = 0;
    for (int trial = 0; trial < 5; ++trial) {
        fs::remove_all(dir_);
        fs::create_directory(dir_);
        addUserBase();
        // The run waits at its first fsync, when it has read every user, as a busy disk would
        // make it; meanwhile the BBS updates a caller's record in place.
        // On the real clock: under libfaketime every file's time would read as the future,
        // which the run checks by its bytes anyway.
        fs::remove(root_ / "strace.log");
        auto held = std::async(std::launch::async, [this] {
            return runProgram(dir_,
                              {"strace", "-f", "-qq", "-o", (root_ / "strace.log").string(), "-e",
                               "trace=fsync", "-e", "inject=fsync:signal=SIGSTOP:when=1",
                               QUILLMETER_BINARY, "Ram3", "Lnor20", "Del32767"},
                              root_);
        });
        const pid_t stopped = testing::waitUntilHeld(root_ / "strace.log");
        EXPECT_GT(stopped, 0) << trial << ": the run was never held at its first fsync";
        std::fstream f(dir_ / "USERS.BBS", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(134);
        f.put('\x29');
        f.close();
        const std::string written = testing::readFile((dir_ / "USERS.BBS").string());
        testing::release(stopped);
        const Outcome o = held.get();
        EXPECT_EQ(o.status, 1) << trial << " " << o.err;
        EXPECT_EQ(testing::readFile((dir_ / "USERS.BBS").string()), written) << trial;
        seen += o.status == 1;
    }
    EXPECT_EQ(seen, 5);
    board_.moveTo(root_ / "bbs");
    EXPECT_EQ(std::system(("umount '" + mountPoint.string() + "'").c_str()), 0);
}

}  // namespace
}  // namespace quill
