#include <gtest/gtest.h>

#include <cerrno>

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
    EXPECT_EQ(fs.contents("TXT/x"), "\r\nx");
    fs.failOpen("b", EACCES);
    EXPECT_EQ(fs.openForReading("b").status.code(), EACCES);

    // As on Windows, a file that is open cannot be renamed.
    auto reading = fs.openForReading("c");
    EXPECT_EQ(fs.renameNoReplace("c", "d").code(), EBUSY);
    reading.file.reset();
    auto writing = fs.openForWriting("c", OutputMode::kBinary);
    EXPECT_EQ(fs.renameNoReplace("c", "d").code(), EBUSY);
    ASSERT_TRUE(writing.file->close().ok());
    EXPECT_TRUE(fs.renameNoReplace("c", "d").ok());
}

TEST(FaultyFileSystem, FailsExactlyTheChosenCallAndChangesNothing) {
    MemoryFileSystem memory;
    FaultyFileSystem fs(memory);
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
