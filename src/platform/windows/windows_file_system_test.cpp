#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>

#include "platform/host.h"
#include "support/golden.h"

namespace quill {
namespace {

using testing::readFile;

class WindowsFileSystemTest : public ::testing::Test {
  protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        dir_ = std::filesystem::temp_directory_path() /
               ("quill-fs-" + std::to_string(::GetCurrentProcessId()));
        std::filesystem::create_directories(dir_);
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(dir_);
    }
    std::filesystem::path dir_, previous_;
};

TEST_F(WindowsFileSystemTest, RenameNeverReplacesAndErrorsCarryTheSystemsText) {
    std::ofstream("old") << "old";
    std::ofstream("taken") << "taken";
    auto fs = makeHostFileSystem();
    Status s = fs->renameNoReplace("old", "taken");
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(s.code(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(s.text().empty());
    EXPECT_NE(s.text().back(), '\n');
    EXPECT_EQ(readFile("taken"), "taken");
    EXPECT_EQ(readFile("old"), "old");
    ASSERT_TRUE(fs->renameNoReplace("old", "new").ok());
    EXPECT_EQ(readFile("new"), "old");
    EXPECT_FALSE(std::filesystem::exists("old"));
    EXPECT_TRUE(fs->syncDirectory(".").ok());
    EXPECT_EQ(fs->openForReading("absent").status.code(), ERROR_FILE_NOT_FOUND);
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
    EXPECT_EQ(info.size, 8u);
    ASSERT_TRUE(kept.file->truncate().ok());
    ASSERT_TRUE(kept.file->write("a\nb").ok());
    ASSERT_TRUE(kept.file->sync().ok());
    ASSERT_TRUE(kept.file->close().ok());
    EXPECT_EQ(readFile("kept"), "a\r\nb");  // CR LF by our own stream, no C runtime text mode

    ASSERT_TRUE(::CreateHardLinkW(L"other", L"kept", nullptr));
    auto a = fs->openForReading("kept");
    auto b = fs->openForReading("other");
    FileInfo ia, ib;
    ASSERT_TRUE(a.file->describe(ia).ok());
    ASSERT_TRUE(b.file->describe(ib).ok());
    EXPECT_EQ(ia.device, ib.device);
    EXPECT_EQ(ia.inode, ib.inode);

    auto fresh = fs->openForWriting("sub\\fresh", OutputMode::kBinary);
    EXPECT_FALSE(fresh.file);  // no such directory; backslashes are the separators here
    std::filesystem::create_directory("sub");
    fresh = fs->openForWriting("sub\\fresh", OutputMode::kBinary);
    ASSERT_TRUE(fresh.file);
    EXPECT_TRUE(fresh.created);
    fresh.file.reset();
    EXPECT_TRUE(fs->hasEntry("sub\\fresh"));
    ASSERT_TRUE(fs->deleteFile("sub\\fresh").ok());
    EXPECT_FALSE(fs->hasEntry("sub\\fresh"));
}

TEST_F(WindowsFileSystemTest, TheDirectoryLockIsHeldOncePerDirectory) {
    auto first = makeHostFileSystem();
    auto second = makeHostFileSystem();
    EXPECT_EQ(first->lockDirectory(), DirectoryLock::kTaken);
    EXPECT_EQ(second->lockDirectory(), DirectoryLock::kHeldElsewhere);
    first.reset();
    EXPECT_EQ(second->lockDirectory(), DirectoryLock::kTaken);
}

}  // namespace
}  // namespace quill
