#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/testing/faulty_file_system.h"
#include "platform/testing/memory_file_system.h"

namespace quill {
namespace {

TEST(MemoryFileSystem, BehavesLikeTheRealOneForOpensAndRenames) {
    MemoryFileSystem fs;
    fs.addFile("a", "1");
    fs.addFile("b", "2");
    EXPECT_EQ(fs.renameNoReplace("a", "b").code(), EEXIST);
    EXPECT_EQ(fs.renameNoReplace("zz", "c").code(), ENOENT);
    EXPECT_TRUE(fs.renameNoReplace("a", "c").ok());
    EXPECT_EQ(fs.contents("c"), "1");
    EXPECT_FALSE(fs.exists("a"));

    EXPECT_EQ(fs.openForWriting("TXT\\x", OutputMode::kBinary).status.code(), ENOENT);
    fs.addDirectory("TXT");
    auto out = fs.openForWriting("TXT\\x", OutputMode::kText);
    ASSERT_TRUE(out.file);
    ASSERT_TRUE(out.file->write("\nx").ok());
    ASSERT_TRUE(out.file->writeLine("y").ok());
    EXPECT_EQ(fs.contents("TXT/x"), "\r\nx\r\ny");
    // A whole line with a break inside would leave a bare LF on a host: here it fails.
    EXPECT_FALSE(out.file->writeLine("a\nb").ok());
    EXPECT_EQ(fs.contents("TXT/x"), "\r\nx\r\ny");
    fs.failOpen("b", EACCES);
    EXPECT_EQ(fs.openForReading("b", FinalLink::kFollow).status.code(), EACCES);

    // A name has its file's count of names.
    fs.addLink("second", "c");
    FileInfo info;
    ASSERT_TRUE(fs.lookUp("c", info).ok());
    EXPECT_EQ(info.links, 2u);
    auto described = fs.openForReading("second", FinalLink::kFollow);
    ASSERT_TRUE(described.file && described.file->describe(info).ok());
    EXPECT_EQ(info.links, 2u);
    described.file.reset();
    ASSERT_TRUE(fs.deleteFile("second").ok());
    ASSERT_TRUE(fs.lookUp("c", info).ok());
    EXPECT_EQ(info.links, 1u);
    EXPECT_TRUE(fs.lookUp("gone", info).notFound());
}

// Links are followed only where the host would: made by the runner or by the owner of the
// folder that holds them; the calls that create, remove or rename never follow one.
TEST(MemoryFileSystem, FollowsOnlyTheLinksTheHostWould) {
    MemoryFileSystem fs;
    fs.addDirectory("BOARD");
    fs.setOwnerAndMode("BOARD", 02770, 500, 50);
    fs.addDirectory("OUTSIDE");
    fs.addFile("OUTSIDE/secret", "root's");
    fs.runAs(500, 50);
    fs.addSymbolicLink("BOARD/member", "OUTSIDE/secret", 501);
    fs.addSymbolicLink("BOARD/own", "OUTSIDE/secret", 500);
    fs.addSymbolicLink("BOARD/folder", "OUTSIDE", 501);
    EXPECT_EQ(fs.openForReading("BOARD/member", FinalLink::kFollow).status.text(), kUntrustedLink);
    EXPECT_EQ(fs.openForWriting("BOARD/member", OutputMode::kBinary).status.text(), kUntrustedLink);
    OutputProbe probe;
    EXPECT_EQ(fs.probeOutput("BOARD/member", probe, false).text(), kUntrustedLink);
    std::vector<std::string> names;
    EXPECT_EQ(fs.listDirectory("BOARD/folder", names).text(), kUntrustedLink);
    EXPECT_EQ(fs.createFile("BOARD/folder/new", OutputMode::kBinary).status.text(), kUntrustedLink);
    EXPECT_EQ(fs.deleteFile("BOARD/folder/secret").text(), kUntrustedLink);
    EXPECT_TRUE(fs.openForReading("BOARD/own", FinalLink::kFollow).file);
    EXPECT_EQ(fs.openForReading("BOARD/own", FinalLink::kRefuse).status.code(), ELOOP);
    // A link at the name is the name's own: created over never, removed as itself.
    EXPECT_EQ(fs.createFile("BOARD/member", OutputMode::kBinary).status.code(), EEXIST);
    EXPECT_EQ(fs.shareDirectory("BOARD/folder", FileInfo(), 0700).code(), ELOOP);
    FileInfo info;
    ASSERT_TRUE(fs.lookUp("BOARD/member", info).ok());
    EXPECT_TRUE(info.symbolicLink);
    EXPECT_EQ(info.owner, 501u);
    ASSERT_TRUE(fs.deleteFile("BOARD/member").ok());
    EXPECT_EQ(fs.contents("OUTSIDE/secret"), "root's");
    // A folder another user made is not the runner's to give away.
    fs.addDirectory("BOARD/theirs");
    fs.setOwnerAndMode("BOARD/theirs", 0777, 501, 50);
    EXPECT_EQ(fs.shareDirectory("BOARD/theirs", FileInfo(), 0700).code(), EPERM);
}

TEST(MemoryFileSystem, ActingAsWindowsItRefusesToMoveOrRemoveAnOpenFile) {
    for (bool windows : {false, true}) {
        MemoryFileSystem fs;
        if (windows) fs.actAsWindows();
        fs.addFile("c", "1");
        auto reading = fs.openForReading("c", FinalLink::kFollow);
        EXPECT_EQ(fs.renameNoReplace("c", "d").ok(), !windows) << windows;
        if (!windows) {
            ASSERT_TRUE(fs.renameNoReplace("d", "c").ok());
        }
        EXPECT_EQ(fs.deleteFile("c").ok(), !windows) << windows;
        if (!windows) continue;
        reading.file.reset();
        auto writing = fs.openForWriting("c", OutputMode::kBinary);
        EXPECT_EQ(fs.renameNoReplace("c", "d").code(), EBUSY);
        EXPECT_EQ(fs.deleteFile("c").code(), EBUSY);
        ASSERT_TRUE(writing.file->close().ok());
        EXPECT_TRUE(fs.renameNoReplace("c", "d").ok());
        EXPECT_TRUE(fs.deleteFile("d").ok());
    }
}

// A power cut keeps what was synced, and of the directory operations since, any prefix.
TEST(MemoryFileSystem, APowerCutKeepsAPrefixOfTheUnsyncedDirectoryOperations) {
    auto setUp = [](MemoryFileSystem& fs, bool linking) {
        if (linking) fs.renameByLinking();
        fs.addFile("a", "1");
        auto out = fs.openForWriting("new", OutputMode::kBinary);  // created, then written
        ASSERT_TRUE(out.file->write("unsynced").ok());
        ASSERT_TRUE(out.file->close().ok());
        ASSERT_TRUE(fs.renameNoReplace("a", "b").ok());
    };
    const std::vector<std::vector<std::string>> byPrefix = {{"a"}, {"a", "new"}, {"b", "new"}};
    for (std::size_t kept = 0; kept < byPrefix.size(); ++kept) {
        MemoryFileSystem fs;
        setUp(fs, false);
        ASSERT_EQ(fs.pendingOperations(), 2u);
        fs.powerCut(kept);
        EXPECT_EQ(fs.fileNames(), byPrefix[kept]) << kept;
        if (fs.exists("new")) {
            EXPECT_EQ(fs.contents("new"), "") << "its data was never synced";
        }
    }
    // A rename made as a link and an unlink can be cut between the two; the link was synced
    // with its directory (and so was all that directory held before it) before the unlink.
    MemoryFileSystem linked;
    setUp(linked, true);
    ASSERT_EQ(linked.pendingOperations(), 1u);
    linked.powerCut(0);
    EXPECT_EQ(linked.fileNames(), (std::vector<std::string>{"a", "b", "new"}));
    FileInfo info;
    ASSERT_TRUE(linked.lookUp("b", info).ok());
    EXPECT_EQ(info.links, 2u);
    // A directory's sync makes its own operations durable, and no other directory's.
    MemoryFileSystem synced;
    synced.addDirectory("TXT");
    synced.addFile("a", "1");
    ASSERT_TRUE(synced.openForWriting("TXT/x", OutputMode::kBinary).file->close().ok());
    ASSERT_TRUE(synced.renameNoReplace("a", "b").ok());
    ASSERT_TRUE(synced.syncDirectory(".").ok());
    EXPECT_EQ(synced.pendingOperations(), 1u);
    synced.powerCut();
    EXPECT_EQ(synced.fileNames(), (std::vector<std::string>{"b"}));
}

// A file moved into a new directory is lost with it when the directory's own entry never
// reached the disk: the move must sync the folder that holds the new directory first.
TEST(MemoryFileSystem, AFolderNotYetDurableTakesWhatWasMovedIntoIt) {
    for (bool parentSynced : {false, true}) {
        MemoryFileSystem fs;
        fs.addFile("a", "1");
        ASSERT_TRUE(fs.createDirectory("HIS").ok());
        ASSERT_TRUE(fs.createDirectory("HIS/1").ok());
        EXPECT_EQ(fs.createDirectory("HIS").code(), EEXIST);
        if (parentSynced) {
            ASSERT_TRUE(fs.syncDirectory(".").ok());
            ASSERT_TRUE(fs.syncDirectory("HIS").ok());
        }
        ASSERT_TRUE(fs.renameNoReplace("a", "HIS/1/a").ok());
        ASSERT_TRUE(fs.syncDirectory("HIS/1").ok());
        // This sync makes the removal of a durable in both passes. Without the earlier sync of
        // HIS, the entry for HIS/1 is still pending, so the cut loses the file under both names.
        ASSERT_TRUE(fs.syncDirectory(".").ok());
        fs.powerCut();
        EXPECT_EQ(fs.exists("HIS/1/a"), parentSynced) << parentSynced;
        EXPECT_FALSE(fs.exists("a")) << parentSynced;
    }
    MemoryFileSystem fs;
    ASSERT_TRUE(fs.createDirectory("HIS").ok());
    ASSERT_TRUE(fs.createFile("HIS/x", OutputMode::kBinary).file->close().ok());
    EXPECT_EQ(fs.createFile("HIS/x", OutputMode::kBinary).status.code(), EEXIST);
    // A directory can be removed only once it is empty, so the same call succeeds after HIS/x is
    // deleted.
    EXPECT_EQ(fs.removeDirectory("HIS").code(), ENOTEMPTY);
    std::vector<std::string> names;
    ASSERT_TRUE(fs.listDirectory("HIS", names).ok());
    EXPECT_EQ(names, std::vector<std::string>{"x"});
    ASSERT_TRUE(fs.deleteFile("HIS/x").ok());
    EXPECT_TRUE(fs.removeDirectory("HIS").ok());
    EXPECT_TRUE(fs.directoryNames().empty());
}

TEST(FaultyFileSystem, FailsExactlyTheChosenCallAndChangesNothing) {
    MemoryFileSystem memory;
    FaultyFileSystem fs(memory);
    // Calls count from 0 and the open is not counted: write a is 0, write b is 1 and fails, write
    // c is 2, close is 3. The failure hits once, so the file ends as "ac".
    fs.failCall(1, ENOSPC);
    auto out = fs.openForWriting("f", OutputMode::kBinary);
    ASSERT_TRUE(out.file);
    EXPECT_TRUE(out.file->write("a").ok());
    EXPECT_EQ(out.file->write("b").code(), ENOSPC);
    EXPECT_TRUE(out.file->write("c").ok());
    EXPECT_TRUE(out.file->close().ok());
    EXPECT_EQ(memory.contents("f"), "ac");
    EXPECT_EQ(fs.callCount(), 4);
    EXPECT_EQ(fs.calls()[3], "close f");
}

}  // namespace
}  // namespace quill
