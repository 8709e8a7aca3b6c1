#include "platform/posix/posix_file_system.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/host.h"
#include "support/golden.h"
#include "support/scratch_directory.h"
#include "text/digest.h"

namespace quill {
namespace {

using testing::readFile;

// Runs a test inside a fresh directory, so relative names land there.
class PosixFileSystemTest : public ::testing::Test {
  protected:
    testing::ScratchDirectory scratch_{"quill-fs-", true};
    std::string dir_ = scratch_.path().string();
};

TEST_F(PosixFileSystemTest, TextModeWritesCrLfAndNothingAtTheEnd) {
    auto fs = makeHostFileSystem();
    auto out = fs->openForWriting("a.txt", OutputMode::kText);
    ASSERT_TRUE(out.file);
    ASSERT_TRUE(out.file->write("\nline\n\nend").ok());
    ASSERT_TRUE(out.file->close().ok());
    EXPECT_EQ(readFile("a.txt"), "\r\nline\r\n\r\nend");

    auto bin = fs->openForWriting("b.bin", OutputMode::kBinary);
    ASSERT_TRUE(bin.file->write(std::string("\n\r\0x", 4)).ok());
    ASSERT_TRUE(bin.file->sync().ok());
    ASSERT_TRUE(bin.file->close().ok());
    EXPECT_EQ(readFile("b.bin"), std::string("\n\r\0x", 4));
}

// CR LF is made as the buffer (256 KiB) fills: a line end with one byte of room left, one that
// fits exactly, and a write larger than the buffer reach the file as DOS text. A text output
// keeps no digest; a binary one has that of its bytes.
TEST_F(PosixFileSystemTest, TextAcrossTheBufferKeepsEveryLineEnd) {
    constexpr std::size_t kBuffer = std::size_t{256} * 1024;
    const std::vector<std::string> writes = {
        std::string(kBuffer - 1, 'a') + "\n",  // the CR fits, the LF would not
        std::string(kBuffer - 2, 'b') + "\n",  // both fill the buffer exactly
        "\n",
        std::string(3 * kBuffer + 5, 'c') + "\n\n" + std::string(kBuffer, 'd') + "\nend",
    };
    auto fs = makeHostFileSystem();
    auto out = fs->openForWriting("big.txt", OutputMode::kText);
    ASSERT_TRUE(out.file);
    std::string expected;
    for (const std::string& w : writes) {
        ASSERT_TRUE(out.file->write(w).ok());
        for (char c : w)
            expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    ASSERT_TRUE(out.file->close().ok());
    EXPECT_TRUE(readFile("big.txt") == expected) << "the text differs";
    EXPECT_EQ(out.file->digest(), 0u);

    auto bin = fs->openForWriting("big.bin", OutputMode::kBinary);
    ASSERT_TRUE(bin.file->write(writes[3]).ok());
    ASSERT_TRUE(bin.file->close().ok());
    EXPECT_EQ(bin.file->digest(), digestOf(writes[3]));
}

// Whole lines go straight into the buffer: one with too little room left, one that fills the
// buffer exactly, one larger than the buffer, an empty one, among plain writes. Text outputs
// get CR LF, binary ones LF and the digest of their bytes.
TEST_F(PosixFileSystemTest, WholeLinesAcrossTheBufferKeepEveryLineEnd) {
    constexpr std::size_t kBuffer = std::size_t{256} * 1024;
    struct Piece {
        bool line;
        std::string text;
    };
    const std::vector<Piece> pieces = {
        {false, std::string(kBuffer - 2, 'a')},
        {true, "x"},                            // three bytes, two of room
        {true, std::string(kBuffer - 5, 'y')},  // with the "x" line, the buffer exactly
        {true, std::string(kBuffer + 7, 'z')},  // larger than the buffer
        {true, ""},
        {false, "\nend"},
        {true, "last"},
    };
    auto fs = makeHostFileSystem();
    for (OutputMode mode : {OutputMode::kText, OutputMode::kBinary}) {
        const std::string name = mode == OutputMode::kText ? "lines.txt" : "lines.bin";
        const std::string lineEnd = mode == OutputMode::kText ? "\r\n" : "\n";
        auto out = fs->openForWriting(name, mode);
        ASSERT_TRUE(out.file);
        std::string expected;
        for (const Piece& p : pieces) {
            ASSERT_TRUE((p.line ? out.file->writeLine(p.text) : out.file->write(p.text)).ok());
            if (p.line) expected += lineEnd;
            for (char c : p.text)
                expected += c == '\n' ? lineEnd : std::string(1, c);
        }
        ASSERT_TRUE(out.file->close().ok());
        EXPECT_TRUE(readFile(name) == expected) << name << ": the text differs";
        if (mode == OutputMode::kBinary) {
            EXPECT_EQ(out.file->digest(), digestOf(expected));
        }
    }
}

TEST_F(PosixFileSystemTest, BackslashesAreDirectorySeparators) {
    std::filesystem::create_directory("TXT");
    auto fs = makeHostFileSystem();
    auto out = fs->openForWriting("TXT\\quillm.asc", OutputMode::kBinary);
    ASSERT_TRUE(out.file);
    ASSERT_TRUE(out.file->write("x").ok());
    ASSERT_TRUE(out.file->close().ok());
    EXPECT_EQ(readFile("TXT/quillm.asc"), "x");
}

TEST_F(PosixFileSystemTest, RenameNeverReplaces) {
    std::ofstream("old") << "old";
    std::ofstream("taken") << "taken";
    auto fs = makeHostFileSystem();
    Status s = fs->renameNoReplace("old", "taken");
    EXPECT_EQ(s.code(), EEXIST);
    EXPECT_EQ(s.text(), "File exists");
    EXPECT_EQ(readFile("taken"), "taken");
    EXPECT_EQ(fs->renameNoReplace("missing", "new").code(), ENOENT);
    ASSERT_TRUE(fs->renameNoReplace("old", "new").ok());
    EXPECT_EQ(readFile("new"), "old");
    EXPECT_FALSE(std::filesystem::exists("old"));
    EXPECT_TRUE(fs->syncDirectory(".").ok());
}

TEST_F(PosixFileSystemTest, TheLinkFallbackRenamesOnceAndNeverReplaces) {
    std::ofstream("old") << "old";
    std::ofstream("taken") << "taken";
    EXPECT_EQ(renameByLink("old", "taken").code(), EEXIST);
    EXPECT_EQ(readFile("taken"), "taken");
    EXPECT_EQ(renameByLink("missing", "new").code(), ENOENT);
    ASSERT_TRUE(renameByLink("old", "new").ok());
    EXPECT_EQ(readFile("new"), "old");
    EXPECT_FALSE(std::filesystem::exists("old"));
    EXPECT_EQ(std::filesystem::hard_link_count("new"), 1u);
}

TEST_F(PosixFileSystemTest, OutputsOpenAsTheyAreAndSayWhetherTheyWereCreated) {
    std::ofstream("kept") << "previous";
    auto fs = makeHostFileSystem();
    auto kept = fs->openForWriting("kept", OutputMode::kBinary);
    ASSERT_TRUE(kept.file);
    EXPECT_FALSE(kept.created);
    EXPECT_EQ(readFile("kept"), "previous");  // not truncated by the open
    FileInfo info;
    ASSERT_TRUE(kept.file->describe(info).ok());
    EXPECT_TRUE(info.regular);
    EXPECT_EQ(info.size, 8u);
    ASSERT_TRUE(kept.file->truncate().ok());
    EXPECT_EQ(readFile("kept"), "");

    auto fresh = fs->openForWriting("fresh", OutputMode::kBinary);
    ASSERT_TRUE(fresh.file);
    EXPECT_TRUE(fresh.created);
    ASSERT_TRUE(fs->deleteFile("fresh").ok());
    EXPECT_FALSE(std::filesystem::exists("fresh"));

    // Pipes never make an open wait: without a reader the output fails, without a writer the
    // input opens (and is no regular file).
    ASSERT_EQ(mkfifo("pipe", 0644), 0);
    EXPECT_EQ(fs->openForWriting("pipe", OutputMode::kBinary).status.code(), ENXIO);
    auto in = fs->openForReading("pipe", FinalLink::kFollow);
    ASSERT_TRUE(in.file);
    ASSERT_TRUE(in.file->describe(info).ok());
    EXPECT_FALSE(info.regular);
    bool there = false;
    EXPECT_TRUE(fs->lookFor("pipe", there).ok() && there);
    std::filesystem::create_symlink("nowhere", "dangling");
    EXPECT_TRUE(fs->lookFor("dangling", there).ok() && there);
    EXPECT_TRUE(fs->lookFor("absent", there).ok() && !there);
    // A look-up that cannot tell is a failure, never "absent".
    std::ofstream("file") << "x";
    EXPECT_EQ(fs->lookFor("file/inside", there).code(), 0) << "ENOTDIR: it cannot be there";
    EXPECT_FALSE(there);
}

// A gathered write goes after what the buffer holds, in its order, whatever the number of
// pieces (more than one call takes) or their sizes (empty ones among them); a text output
// buffers its pieces and still gets CR LF. The digest is that of the bytes.
TEST_F(PosixFileSystemTest, GatheredWritesKeepTheirOrderAfterTheBuffer) {
    std::vector<std::string> parts;
    parts.reserve(3001);
    for (int i = 0; i < 3000; ++i)
        parts.push_back(i % 7 == 0 ? std::string()
                                   : std::string(i % 300, static_cast<char>('a' + i % 26)));
    parts.push_back("line\nend");
    const std::vector<std::string_view> pieces(parts.begin(), parts.end());
    auto fs = makeHostFileSystem();
    for (OutputMode mode : {OutputMode::kBinary, OutputMode::kText}) {
        const std::string name = mode == OutputMode::kText ? "g.txt" : "g.bin";
        auto out = fs->openForWriting(name, mode);
        ASSERT_TRUE(out.file);
        ASSERT_TRUE(out.file->write("buffered first ").ok());
        ASSERT_TRUE(out.file->writeGathered(pieces).ok());
        ASSERT_TRUE(out.file->writeGathered({}).ok());
        ASSERT_TRUE(out.file->write(" and last").ok());
        ASSERT_TRUE(out.file->close().ok());
        std::string expected = "buffered first ";
        for (const std::string& part : parts)
            expected += part;
        expected += " and last";
        if (mode == OutputMode::kBinary) {
            EXPECT_EQ(out.file->digest(), digestOf(expected));
        } else {
            expected.replace(expected.find('\n'), 1, "\r\n");
        }
        EXPECT_TRUE(readFile(name) == expected) << name << ": the bytes differ";
    }
}

// A gathered write that the system takes only in part goes on where it stopped, and the error
// that ends it is returned: here the file size limit, at a point inside a piece.
TEST_F(PosixFileSystemTest, AGatheredWriteCutShortEndsWithTheError) {
    const std::vector<std::string> parts = {std::string(70000, 'x'), std::string(70000, 'y')};
    const std::vector<std::string_view> pieces(parts.begin(), parts.end());
    rlimit was{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
    rlimit limit = was;
    limit.rlim_cur = 100000;
    auto* const previous = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    auto fs = makeHostFileSystem();
    auto out = fs->openForWriting("cut.bin", OutputMode::kBinary);
    const Status s = out.file ? out.file->writeGathered(pieces) : out.status;
    ::setrlimit(RLIMIT_FSIZE, &was);
    ::signal(SIGXFSZ, previous);
    EXPECT_EQ(s.code(), EFBIG) << s.text();
    EXPECT_TRUE(readFile("cut.bin") == (parts[0] + parts[1]).substr(0, 100000));
}

TEST_F(PosixFileSystemTest, ReadsWholeRecordsAcrossBufferRefillsAndReportsTheEnd) {
    std::string data;
    for (int i = 0; i < 300000; ++i)
        data.push_back(static_cast<char>(i * 31));
    std::ofstream("in.bin", std::ios::binary) << data;
    auto fs = makeHostFileSystem();
    auto in = fs->openForReading("in.bin", FinalLink::kFollow);
    ASSERT_TRUE(in.file);
    std::string got;
    char record[158];
    ReadResult r;
    while ((r = in.file->read(record, sizeof record)).count == sizeof record)
        got.append(record, sizeof record);
    EXPECT_TRUE(r.status.ok());
    got.append(record, r.count);
    EXPECT_EQ(got, data);
    ASSERT_TRUE(in.file->seek(812).ok());
    EXPECT_EQ(in.file->read(record, 1).count, 1u);
    EXPECT_EQ(record[0], data[812]);
    EXPECT_EQ(fs->openForReading("absent", FinalLink::kFollow).status.text(),
              "No such file or directory");
}

TEST_F(PosixFileSystemTest, AFullDeviceFailsAtFlushTime) {
    auto fs = makeHostFileSystem();
    auto out = fs->openForWriting("/dev/full", OutputMode::kBinary);
    ASSERT_TRUE(out.file);
    EXPECT_TRUE(out.file->write("small, so buffered").ok());
    Status s = out.file->flush();
    EXPECT_EQ(s.code(), ENOSPC);
}

// The real directories, dots and links included, as the kernel resolves them.
TEST_F(PosixFileSystemTest, NamesAreFoundAsDosFindsThem) {
    std::filesystem::create_directories("ra/txt");
    std::filesystem::create_directory_symlink(".", "c:");
    std::ofstream("users.bbs") << "u";
    std::ofstream("ra/txt/Quillm.Asc") << "b";
    auto fs = makeHostFileSystem();
    EXPECT_EQ(fs->findName("USERS.BBS").path, "users.bbs");
    EXPECT_EQ(fs->findName("C:\\RA\\TXT\\quillm.asc").path, "c:/ra/txt/Quillm.Asc");
    EXPECT_TRUE(fs->findName("./RA/../USERS.BBS").found);
    EXPECT_EQ(fs->findName("./RA/../USERS.BBS").path, "./ra/../users.bbs");
    std::ofstream("USERS.BBS") << "U";
    EXPECT_EQ(fs->findName("Users.bbs").clash, "USERS.BBS and users.bbs");

    // Looked up together, each name is found as it is alone.
    const std::vector<std::string> paths = {"Users.bbs",  "C:\\RA\\TXT\\quillm.asc",
                                            "ra/TXT/new", "nowhere/x",
                                            "./RA/../x",  "ra/txt/QUILLM.ASC"};
    const std::vector<FoundName> together = fs->findNames(paths);
    ASSERT_EQ(together.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const FoundName alone = fs->findName(paths[i]);
        EXPECT_EQ(together[i].path, alone.path) << paths[i];
        EXPECT_EQ(together[i].found, alone.found) << paths[i];
        EXPECT_EQ(together[i].clash, alone.clash) << paths[i];
    }
    EXPECT_EQ(together[2].path, "ra/txt/new");
    EXPECT_FALSE(together[2].found);
    EXPECT_EQ(together[5].path, "ra/txt/Quillm.Asc");
}

// Owners are named as the system names them, and by number where it has no name for them.
TEST_F(PosixFileSystemTest, OwnersAreNamedOrNumbered) {
    auto fs = makeHostFileSystem();
    FileInfo mine;
    mine.owner = ::geteuid();
    mine.group = ::getegid();
    const struct passwd* user = ::getpwuid(mine.owner);
    const struct group* group = ::getgrgid(mine.group);
    ASSERT_TRUE(user && group);
    const OwnerNames named = fs->ownerNames(mine);
    EXPECT_EQ(named.owner, user->pw_name);
    EXPECT_EQ(named.group, group->gr_name);
    FileInfo nobodyKnows;
    nobodyKnows.owner = nobodyKnows.group = 3999999;
    const OwnerNames numbered = fs->ownerNames(nobodyKnows);
    EXPECT_EQ(numbered.owner, "3999999");
    EXPECT_EQ(numbered.group, "3999999");
}

// In a folder others may write, a link is followed only where the runner or the folder's owner
// made it (the kernel's protected-symlinks rule), and the calls that create, remove or rename
// never follow one. Root can give a link to another user, as a member of the board's group
// would make it.
TEST_F(PosixFileSystemTest, LinksAnotherUserMadeAreNeverFollowed) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to give links to another user";
    constexpr uid_t kMember = 3999998;
    std::ofstream("outside") << "root's";
    ASSERT_EQ(::mkdir("elsewhere", 0700), 0);
    ASSERT_EQ(::mkdir("board", 0770), 0);
    auto plant = [](const char* target, const char* link, uid_t owner) {
        ASSERT_EQ(::symlink(target, link), 0);
        ASSERT_EQ(::lchown(link, owner, owner), 0);
    };
    plant("../outside", "board/theirs", kMember);
    plant("../elsewhere", "board/folder", kMember);
    plant((dir_ + "/elsewhere").c_str(), "board/absolute", kMember);
    plant("../outside", "board/own", 0);
    auto fs = makeHostFileSystem();
    EXPECT_EQ(fs->openForReading("board/theirs", FinalLink::kFollow).status.text(), kUntrustedLink);
    EXPECT_EQ(fs->openForWriting("board/theirs", OutputMode::kBinary).status.text(),
              kUntrustedLink);
    OutputProbe probe;
    EXPECT_EQ(fs->probeOutput("board/theirs", probe, false).text(), kUntrustedLink);
    EXPECT_EQ(fs->createFile("board/folder/new", OutputMode::kBinary).status.text(),
              kUntrustedLink);
    EXPECT_EQ(fs->openForWriting("board/absolute/new", OutputMode::kBinary).status.text(),
              kUntrustedLink);
    std::vector<std::string> names;
    EXPECT_EQ(fs->listDirectory("board/folder", names).text(), kUntrustedLink);
    EXPECT_EQ(fs->syncDirectory("board/folder").text(), kUntrustedLink);
    EXPECT_EQ(fs->createDirectory("board/folder/new").text(), kUntrustedLink);
    EXPECT_EQ(fs->deleteFile("board/folder/x").text(), kUntrustedLink);
    EXPECT_EQ(fs->renameNoReplace("board/folder/x", "board/y").text(), kUntrustedLink);
    // A link at the name is that name's: never created through, opened or synced as a file.
    EXPECT_EQ(fs->createFile("board/own", OutputMode::kBinary).status.code(), EEXIST);
    EXPECT_EQ(fs->openForReading("board/own", FinalLink::kRefuse).status.code(), ELOOP);
    EXPECT_EQ(fs->syncFile("board/own").code(), ELOOP);
    // The runner's own link is followed, and the folder owner's.
    EXPECT_TRUE(fs->openForReading("board/own", FinalLink::kFollow).file);
    ASSERT_EQ(::lchown("board", kMember, kMember), 0);
    EXPECT_TRUE(fs->openForReading("board/theirs", FinalLink::kFollow).file);
    ASSERT_EQ(::lchown("board", 0, 0), 0);
    EXPECT_EQ(readFile("outside"), "root's");
    EXPECT_TRUE(std::filesystem::is_empty("elsewhere"));
}

// A folder's owner and mode are set through the folder itself: one swapped for a link, or for
// another user's folder, after it was made is refused, and what the link names is untouched.
TEST_F(PosixFileSystemTest, AFolderIsSharedOnlyWhereItIsTheOneTheRunMade) {
    std::ofstream("target") << "x";
    ASSERT_EQ(::chmod("target", 0600), 0);
    auto fs = makeHostFileSystem();
    FileInfo like;
    like.owner = ::geteuid();
    like.group = ::getegid();
    ASSERT_TRUE(fs->createDirectory("made").ok());
    EXPECT_TRUE(fs->shareDirectory("made", like, 0750).ok());
    struct stat st {};
    ASSERT_EQ(::stat("made", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    ASSERT_TRUE(fs->createDirectory("swapped").ok());
    ASSERT_EQ(::rmdir("swapped"), 0);
    ASSERT_EQ(::symlink("target", "swapped"), 0);
    EXPECT_FALSE(fs->shareDirectory("swapped", like, 0777).ok());
    ASSERT_EQ(::stat("target", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    if (geteuid() != 0) return;
    ASSERT_EQ(::mkdir("theirs", 0700), 0);
    ASSERT_EQ(::chown("theirs", 3999998, 3999998), 0);
    EXPECT_EQ(fs->shareDirectory("theirs", like, 0777).code(), EPERM);
    ASSERT_EQ(::stat("theirs", &st), 0);
    EXPECT_EQ(st.st_uid, 3999998u);
}

// The share of `path`'s pages in the page cache.
double residentShare(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return -1;
    const auto size = static_cast<std::size_t>(st.st_size);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) return -1;
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> pages((size + page - 1) / page);
    const int done = ::mincore(map, size, pages.data());
    ::munmap(map, size);
    if (done != 0) return -1;
    std::size_t resident = 0;
    for (const unsigned char p : pages)
        resident += p & 1u;
    return static_cast<double>(resident) / static_cast<double>(pages.size());
}

// A file read in bulk (the record files of a large board) leaves the page cache when it is
// closed, so a night does not crowd out what the machine keeps there; a small one stays.
TEST_F(PosixFileSystemTest, AFileReadInBulkLeavesThePageCacheWhenClosed) {
    struct statfs where {};
    ASSERT_EQ(::statfs(".", &where), 0);
    if (where.f_type == TMPFS_MAGIC) GTEST_SKIP() << "tmpfs keeps every page it holds";
    auto fs = makeHostFileSystem();
    for (const auto& [name, size] :
         {std::pair{"big", std::size_t{72} << 20}, std::pair{"small", std::size_t{8} << 20}}) {
        auto out = fs->openForWriting(name, OutputMode::kBinary);
        ASSERT_TRUE(out.file);
        ASSERT_TRUE(out.file->write(std::string(size, 'u')).ok());
        ASSERT_TRUE(out.file->sync().ok());  // clean pages, which the cache can let go
        ASSERT_TRUE(out.file->close().ok());
        auto in = fs->openForReading(name, FinalLink::kRefuse);
        ASSERT_TRUE(in.file);
        std::uint64_t digest = 0;
        ASSERT_TRUE(in.file->readToEnd(digest).ok());
        EXPECT_GT(residentShare(name), 0.9) << name << " while open";
        in.file.reset();
    }
    EXPECT_LT(residentShare("big"), 0.1);
    EXPECT_GT(residentShare("small"), 0.9);
}

}  // namespace
}  // namespace quill
