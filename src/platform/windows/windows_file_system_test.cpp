/*
 * Runs the host file system against a real Windows disk, from single calls up to a whole
 * maintenance run. Files are made and mostly read back by other means than the file system under
 * test, so its answers are checked against what is on disk. The last test wraps the host in a
 * faulty one: it records the calls of a good run, fails a second run from a chosen rename on, and
 * lets a third recover. A file system holds the directory lock until it is destroyed, so the
 * blocks that end its life are part of the tests.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>

#include "app/run_maintenance.h"
#include "platform/host.h"
#include "platform/testing/faulty_file_system.h"
#include "platform/testing/fixed_clock.h"
#include "platform/testing/screen_console.h"
#include "support/golden.h"
#include "support/scratch_directory.h"
#include "support/user_base_builder.h"

namespace quill {
namespace {

// A lookup that fails counts as not there.
bool entryThere(FileSystem& fs, const std::string& path) {
    bool there = false;
    return fs.lookFor(path, there).ok() && there;
}

using testing::readFile;

// Runs a test inside a fresh directory, so relative names land there.
class WindowsFileSystemTest : public ::testing::Test {
  protected:
    // The locals of a test body, open files among them, are destroyed before this member is.
    testing::ScratchDirectory scratch_{"quill-fs-", true};
};

TEST_F(WindowsFileSystemTest, RenameNeverReplacesAndErrorsCarryTheSystemsText) {
    std::ofstream("old") << "old";
    std::ofstream("taken") << "taken";
    auto fs = makeHostFileSystem();
    Status s = fs->renameNoReplace("old", "taken");
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(s.code(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(s.text().empty());
    // System messages end in a line end, which a status must not carry.
    EXPECT_NE(s.text().back(), '\n');
    // Both files are read back: the refused rename may neither overwrite the target nor lose the
    // source.
    EXPECT_EQ(readFile("taken"), "taken");
    EXPECT_EQ(readFile("old"), "old");
    ASSERT_TRUE(fs->renameNoReplace("old", "new").ok());
    EXPECT_EQ(readFile("new"), "old");
    EXPECT_FALSE(std::filesystem::exists("old"));
    EXPECT_TRUE(fs->syncDirectory(".").ok());
    EXPECT_EQ(fs->openForReading("absent", FinalLink::kFollow).status.code(), ERROR_FILE_NOT_FOUND);
}

TEST_F(WindowsFileSystemTest, OutputsOpenAsTheyAreAndTwoNamesOfOneFileAreKnown) {
    std::ofstream("kept", std::ios::binary) << "previous";
    auto fs = makeHostFileSystem();
    auto kept = fs->openForWriting("kept", OutputMode::kText);
    ASSERT_TRUE(kept.file);
    EXPECT_FALSE(kept.created);
    FileInfo info;
    ASSERT_TRUE(kept.file->describe(info).ok());
    EXPECT_TRUE(info.regular);
    // "previous" is 8 bytes, so opening for writing has cut nothing; emptying the file is the
    // separate truncate call below.
    EXPECT_EQ(info.size, 8u);
    ASSERT_TRUE(kept.file->truncate().ok());
    ASSERT_TRUE(kept.file->write("a\nb").ok());
    ASSERT_TRUE(kept.file->sync().ok());
    ASSERT_TRUE(kept.file->close().ok());
    EXPECT_EQ(readFile("kept"), "a\r\nb");  // CR LF by our own stream, no C runtime text mode

    // The new name comes first and the existing file second.
    ASSERT_TRUE(::CreateHardLinkW(L"other", L"kept", nullptr));
    auto a = fs->openForReading("kept", FinalLink::kFollow);
    auto b = fs->openForReading("other", FinalLink::kFollow);
    FileInfo ia, ib;
    ASSERT_TRUE(a.file->describe(ia).ok());
    ASSERT_TRUE(b.file->describe(ib).ok());
    // A file index is unique only within its volume, so identity takes both numbers.
    EXPECT_EQ(ia.device, ib.device);
    EXPECT_EQ(ia.inode, ib.inode);

    auto fresh = fs->openForWriting("sub\\fresh", OutputMode::kBinary);
    EXPECT_FALSE(fresh.file);  // no such directory; backslashes are the separators here
    std::filesystem::create_directory("sub");
    fresh = fs->openForWriting("sub\\fresh", OutputMode::kBinary);
    ASSERT_TRUE(fresh.file);
    EXPECT_TRUE(fresh.created);
    // Closes the file first, since an open handle can make Windows refuse or put off the delete
    // below.
    fresh.file.reset();
    EXPECT_TRUE(entryThere(*fs, "sub\\fresh"));
    ASSERT_TRUE(fs->deleteFile("sub\\fresh").ok());
    EXPECT_FALSE(entryThere(*fs, "sub\\fresh"));
}

TEST_F(WindowsFileSystemTest, TheDirectoryLockIsHeldOncePerDirectory) {
    // Two objects in one process stand in for two processes: the lock belongs to the file system
    // object.
    auto first = makeHostFileSystem();
    auto second = makeHostFileSystem();
    EXPECT_EQ(first->lockDirectory().lock, DirectoryLock::kTaken);
    EXPECT_EQ(second->lockDirectory().lock, DirectoryLock::kHeldElsewhere);
    // Destroying the holder frees the lock, and the earlier refusal does not stop the second from
    // asking again.
    first.reset();
    EXPECT_EQ(second->lockDirectory().lock, DirectoryLock::kTaken);
}

TEST_F(WindowsFileSystemTest, AnEntryIsLookedUpWithTheIdentityOfItsFile) {
    // The temporary stream closes at the end of the statement, so all 5 bytes are written before
    // the lookup.
    std::ofstream("one") << "12345";
    auto fs = makeHostFileSystem();
    FileInfo looked, opened;
    ASSERT_TRUE(fs->lookUp("one", looked).ok());
    ASSERT_TRUE(fs->openForReading("one", FinalLink::kFollow).file->describe(opened).ok());
    EXPECT_TRUE(looked.regular);
    EXPECT_EQ(looked.size, 5u);
    EXPECT_TRUE(sameFile(looked, opened));
    EXPECT_EQ(looked.modified, opened.modified);
    // Without this, two times that were both left at zero would pass as equal.
    EXPECT_NE(looked.modified, 0);
    // A rename changes the name alone: identity and modification time must stay, or a file could
    // not be recognised under its new name.
    ASSERT_TRUE(fs->renameNoReplace("one", "two").ok());
    FileInfo renamed;
    ASSERT_TRUE(fs->lookUp("two", renamed).ok());
    EXPECT_TRUE(sameFile(renamed, looked));
    EXPECT_EQ(renamed.modified, looked.modified);
    EXPECT_FALSE(fs->lookUp("one", looked).ok());
    EXPECT_TRUE(fs->syncFile("two").ok());
}

// A swap that stops between two renames, the machine failing from there on, leaves its journal;
// the next run finds each file again by its volume serial number and file index and undoes it.
TEST_F(WindowsFileSystemTest, TheNextRunUndoesASwapThatStoppedPartWay) {
    const auto base = testing::makeUserBase(testing::exampleUsers());
    std::ofstream("USERS.BBS", std::ios::binary) << base.users;
    std::ofstream("LASTREAD.BBS", std::ios::binary) << base.lastRead;
    std::ofstream("COMBINED.BBS", std::ios::binary) << base.combined;
    std::ofstream("CONFIG.RA", std::ios::binary) << testing::makeConfig("");
    ScreenConsole screen;
    // The clock stands still, so runs with the same input and policy can be compared byte for
    // byte.
    FixedClock clock(ClockReading{1990, 11, 6, 2, 30, 5, 2});
    auto runOn = [&](FileSystem& fs, std::vector<std::string_view> arguments) {
        arguments.insert(arguments.begin(), "quillmeter");
        // A fresh console for each run, so err() holds the messages of the latest one only.
        screen = ScreenConsole();
        Platform platform{fs, screen, clock};
        return runMaintenance(arguments, platform);
    };
    // Each run has a file system of its own, as each process has: it holds the lock.
    auto run = [&](std::vector<std::string_view> arguments) {
        auto host = makeHostFileSystem();
        return runOn(*host, std::move(arguments));
    };
    const std::vector<std::string_view> policy = {"Ram3", "Del30", "Kil5"};
    // A night and its restore, so the run walked below starts from a recorded generation.
    ASSERT_EQ(run(policy), kExitDone) << screen.err();
    // What a completed run makes of the base, kept to compare with the result after recovery.
    const std::string renewed = readFile("USERS.BBS");
    ASSERT_EQ(run({"--restore"}), kExitDone) << screen.err();
    std::vector<std::string> calls;
    {
        auto host = makeHostFileSystem();
        // No failure is set here: the wrapper only records the calls in order.
        FaultyFileSystem counting(*host);
        ASSERT_EQ(runOn(counting, policy), kExitDone) << screen.err();
        calls = counting.calls();
    }
    ASSERT_EQ(run({"--restore"}), kExitDone) << screen.err();
    // The failing run must start from the same files as the recorded one, or its calls would not
    // line up with the list.
    ASSERT_EQ(readFile("USERS.BBS"), base.users);

    // The index steps on after the fifth match too, so it ends one past that rename: with the
    // fifth at calls[20] it ends at 21, and failFrom gets 20. The recorded run must hold five
    // renames, as nothing else ends the loop.
    long fifthRename = 0;
    for (int renames = 0; renames < 5; ++fifthRename)
        if (calls[static_cast<std::size_t>(fifthRename)].rfind("rename", 0) == 0) ++renames;
    {
        auto host = makeHostFileSystem();
        FaultyFileSystem faulty(*host);
        faulty.failFrom(fifthRename - 1, EIO);
        ASSERT_EQ(runOn(faulty, policy), kExitSwapFailed);
        // Asked of the host itself, since the wrapper is failing by now.
        ASSERT_TRUE(entryThere(*host, "MAINT.TMP"));
    }

    // One run does both jobs: it undoes the broken swap, then carries out its own.
    EXPECT_EQ(run(policy), kExitDone);
    EXPECT_EQ(screen.err(),
              "\nAn earlier swap did not complete; every rename it made was undone: USERS.BBS, "
              "LASTREAD.BBS and COMBINED.BBS are as they were before it\n");
    EXPECT_EQ(readFile("USERS.BBS"), renewed);
    // The backup holds the original users, so the undo came before the new swap.
    EXPECT_EQ(readFile("USERS.BAK"), base.users);
    auto host = makeHostFileSystem();
    EXPECT_FALSE(entryThere(*host, "MAINT.TMP"));
}

}  // namespace
}  // namespace quill
