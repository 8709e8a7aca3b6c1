/*
 * Runs the block reader over small user bases held in memory and compares the outcome, the problem
 * text and, in most cases, the .BAK files with what whole records would give. The fixture sets up
 * the files, opens the streams and lends them by raw pointer, and copyAll then drives the cycle of
 * reading a block, dropping users and writing the rest. The backups have to be finished before
 * their contents are compared. Other tests cover the pieces underneath: counted text,
 * little-endian record fields and the directory read from CONFIG.RA.
 */
#include "userbase/user_base_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/testing/memory_file_system.h"
#include "support/user_base_builder.h"
#include "userbase/record_files.h"

namespace quill {
namespace {

using testing::makeConfig;
using testing::makeUserBase;
using testing::UserProfile;

// A length byte and the characters after it. Built by append rather than "\x23" + text, whose
// inlined copy GCC 12 at -O3 mistakes for an overlapping memcpy (-Wrestrict).
std::string counted(char length, const std::string& chars) {
    // The length byte is taken as given and need not match the characters, so a case can claim 40
    // or a negative count.
    return std::string(1, length).append(chars);
}

TEST(TextOf, CountedStringCases) {
    struct Case {
        const char* label;
        std::string field;  // length byte and characters
        std::string text;
    };
    // Literals holding a zero byte need an explicit size, 8 and 7 here, or the string would end at
    // that byte. "\x06" and "\x05" stand apart from their text because a hex escape would swallow
    // the letters a to f after it. The count of 6 spans "abc", the zero and "ef", yet the text
    // ends at the zero.
    const Case cases[] = {
        {"leftovers after the count", "\x09Night Owlbert Jones", "Night Owl"},
        {"empty", std::string("\x00Garbage", 8), ""},
        {"zero byte as fourth character",
         std::string("\x06"
                     "abc\0ef",
                     7),
         "abc"},
        {"full 35", counted('\x23', std::string(35, 'x')), std::string(35, 'x')},
        {"length above the maximum is clamped", counted('\x28', std::string(40, 'y')),
         std::string(35, 'y')},
        {"negative length byte is clamped", counted('\x80', std::string(40, 'z')),
         std::string(35, 'z')},
        {"trailing blanks stay",
         "\x05"
         "ab   ",
         "ab   "},
    };
    for (const Case& c : cases) {
        std::string field = c.field;
        // Short fields are padded with a visible filler, so reading past the count shows up in the
        // text. The two 41-byte fields are cut to 40, which still leaves more than 35 characters
        // for the clamp to act on.
        field.resize(40, '\x7E');
        NameText t = textOf<kNameMax>(reinterpret_cast<const unsigned char*>(field.data()));
        EXPECT_EQ(t.view(), c.text) << c.label;
        // The terminator must be there even when all 35 characters are used.
        EXPECT_EQ(t.chars[kNameMax], 0) << c.label;
    }
}

TEST(UserRecord, ReadsSignedLittleEndianFields) {
    UserRecord r;
    // Low byte first: 0x2C is 44 and 0x01 counts 256, which makes 300. The bytes FF FF read as -1
    // and 00 80 as -32768, so a reader that took the fields as unsigned would fail here.
    r.bytes[128] = 0x2C;
    r.bytes[129] = 0x01;
    r.bytes[132] = 0xFF;
    r.bytes[133] = 0xFF;
    r.bytes[134] = 0x00;
    r.bytes[135] = 0x80;
    EXPECT_EQ(r.messages(), 300);
    EXPECT_EQ(r.level(), -1);
    EXPECT_EQ(r.calls(), -32768);
    r.setLevel(-2);
    EXPECT_EQ(r.bytes[132], 0xFE);
    EXPECT_EQ(r.bytes[133], 0xFF);
    // flagByte hands out a reference into the record, so the assignment must appear in the raw
    // bytes.
    r.flagByte(2) = 0x10;  // C5
    EXPECT_EQ(r.bytes[122], 0x10);
}

// The bytes of a file up to `failAt`, then a read error, as a disk that fails part-way.
class FailingPartWay final : public InputFile {
  public:
    FailingPartWay(std::string bytes, std::size_t failAt)
        : bytes_(std::move(bytes)), failAt_(failAt) {}
    ReadResult read(void* buffer, std::size_t size) override {
        // at_ stops at failAt_, so the subtraction cannot wrap. failAt must not exceed the length
        // of the bytes, or the copy would run past them.
        const std::size_t n = std::min(size, failAt_ - at_);
        std::memcpy(buffer, bytes_.data() + at_, n);
        at_ += n;
        // The error comes together with the bytes that were still readable. With failAt 10, a
        // first read of 8 succeeds and a second read of 8 gives 2 bytes and EIO. End of file is
        // never reported as such.
        if (n < size) return {Status::fromErrno(EIO), n};
        return {Status(), n};
    }
    // Only read works, so code given this file cannot learn its size or position beforehand.
    Status seek(std::uint64_t) override { return Status::failure("not here"); }
    Status describe(FileInfo&) override { return Status::failure("not here"); }
    Status readToEnd(std::uint64_t&) override { return Status::failure("not here"); }

  private:
    std::string bytes_;
    std::size_t failAt_, at_ = 0;
};

class UserBaseFilesTest : public ::testing::Test {
  protected:
    void setFiles(const std::string& users, const std::string& lastRead,
                  const std::string& combined) {
        fs_.addFile("USERS.BBS", users);
        fs_.addFile("LASTREAD.BBS", lastRead);
        fs_.addFile("COMBINED.BBS", combined);
    }
    // `failing`, when set, takes the place of record file `failingFile`.
    UserBaseFiles open(std::size_t blockUsers = kBlockUsers,
                       std::unique_ptr<InputFile> failing = nullptr, std::size_t failingFile = 0) {
        UserBaseStreams s;
        // This destroys the streams lent by the previous call, so a UserBaseFiles from an earlier
        // open() must not be used afterwards.
        inputs_.clear();
        backups_.clear();
        for (std::size_t i = 0; i < kRecordFiles.size(); ++i) {
            (void)fs_.deleteFile(kRecordFiles[i].backup);  // each case writes its own
            // The failing file is moved from only at its own index; the other record files still
            // come from the memory file system.
            inputs_.push_back(
                failing && i == failingFile
                    ? std::move(failing)
                    : fs_.openForReading(kRecordFiles[i].live, FinalLink::kFollow).file);
            backups_.push_back(std::make_unique<OutputStream>(
                kRecordFiles[i].backup,
                fs_.openForWriting(kRecordFiles[i].backup, OutputMode::kBinary).file));
            // Only raw pointers are passed on. The fixture keeps ownership, so the streams outlive
            // the returned object within a test case.
            s.inputs[i] = inputs_.back().get();
            s.backups[i] = backups_.back().get();
        }
        return UserBaseFiles(s, blockUsers);
    }
    // Copies every user through but those whose name `dropped` names; returns the last
    // outcome, and the names read in `names`.
    ReadOutcome copyAll(UserBaseFiles& files, std::vector<std::string>& names,
                        const std::string& dropped = "") {
        ReadOutcome o;
        names.clear();
        while ((o = files.readBlock()) == ReadOutcome::kEntry) {
            // kEntry promises at least one user; empty blocks could keep this loop going without
            // progress.
            EXPECT_GT(files.blockSize(), 0u);
            for (std::size_t i = 0; i < files.blockSize(); ++i) {
                // The name is copied into a string because the next block is read over these
                // records.
                names.emplace_back(files.user(i).name().view());
                // This is a substring search in a list such as "Ann,Di,Ed,Gus", so a kept user's
                // name must not occur inside it. Walking i upwards gives drop() the increasing
                // order it requires.
                if (!dropped.empty() && dropped.find(names.back()) != std::string::npos)
                    files.drop(i);
            }
            files.writeBlock();
        }
        // Surplus companion records can only be judged after USERS.BBS ended normally; a kFailed
        // from readBlock is returned as it is, with its problem text.
        if (o == ReadOutcome::kEndOfUserBase) o = files.checkCompanionsEnded();
        return o;
    }
    void finishBackups() {
        // Write failures are kept by the streams until they are finished, so this is where they
        // would show.
        for (auto& backup : backups_)
            EXPECT_TRUE(backup->finish(true).ok());
    }
    // Declared before the streams, so it is destroyed after them.
    MemoryFileSystem fs_;
    std::vector<std::unique_ptr<InputFile>> inputs_;
    std::vector<std::unique_ptr<OutputStream>> backups_;
};

TEST_F(UserBaseFilesTest, CopiesEveryEntryAndIgnoresATrailingFragment) {
    auto base = makeUserBase({UserProfile{}, UserProfile{"Data Hound"}, UserProfile{"Old Timer"}});
    setFiles(base.users + std::string(100, '\x01'), base.lastRead, base.combined);
    UserBaseFiles files = open();
    std::vector<std::string> names;
    EXPECT_EQ(copyAll(files, names), ReadOutcome::kEndOfUserBase);
    EXPECT_EQ(names.size(), 3u);
    finishBackups();
    EXPECT_EQ(fs_.contents("USERS.BAK"), base.users);
    EXPECT_EQ(fs_.contents("LASTREAD.BAK"), base.lastRead);
    EXPECT_EQ(fs_.contents("COMBINED.BAK"), base.combined);
}

// Blocks of every size around the number of users, with users dropped at the start, inside
// and at the end of blocks: the .BAK files hold exactly the others, in order.
TEST_F(UserBaseFilesTest, EveryBlockSizeKeepsExactlyTheUsersNotDropped) {
    const char* const all[] = {"Ann", "Bob", "Cy", "Di", "Ed", "Flo", "Gus"};
    std::vector<UserProfile> profiles;
    for (const char* name : all)
        profiles.push_back(UserProfile{name});
    auto base = makeUserBase(profiles);
    // Bob, Cy and Flo stay. In one large block they form the runs [1, 3) and [5, 6); with blocks
    // of 3 the last block holds only Gus and keeps nobody.
    const std::string dropped = "Ann,Di,Ed,Gus";
    for (std::size_t block : {1u, 2u, 3u, 4u, 6u, 7u, 8u, 2048u}) {
        setFiles(base.users + "frag", base.lastRead, base.combined);
        UserBaseFiles files = open(block);
        std::vector<std::string> names;
        EXPECT_EQ(copyAll(files, names, dropped), ReadOutcome::kEndOfUserBase) << block;
        EXPECT_EQ(names.size(), 7u) << block;
        finishBackups();
        std::string users, lastRead, combined;
        for (std::size_t i = 0; i < 7; ++i) {
            if (dropped.find(all[i]) != std::string::npos) continue;
            users += base.users.substr(i * kUserRecordSize, kUserRecordSize);
            lastRead += base.lastRead.substr(i * kLastReadRecordSize, kLastReadRecordSize);
            combined += base.combined.substr(i * kCombinedRecordSize, kCombinedRecordSize);
        }
        EXPECT_EQ(fs_.contents("USERS.BAK"), users) << block;
        EXPECT_EQ(fs_.contents("LASTREAD.BAK"), lastRead) << block;
        EXPECT_EQ(fs_.contents("COMBINED.BAK"), combined) << block;
    }
}

// Invariant 3: the three record files hold the same number of records.
TEST_F(UserBaseFilesTest, CompanionsOutOfStepAreNamed) {
    auto base = makeUserBase({UserProfile{}, UserProfile{"Data Hound"}, UserProfile{"Old Timer"}});
    struct Case {
        const char* label;
        std::string lastRead, combined;
        const char* problem;
        std::size_t usersBefore;  // read and written before the problem is said
    };
    const std::string lastRead2 = base.lastRead.substr(0, 2 * kLastReadRecordSize);
    const std::string combined1 = base.combined.substr(0, kCombinedRecordSize);
    // A LASTREAD record is 400 bytes and a COMBINED record 25. So 1199 bytes hold two whole
    // records and a fragment of 399, and 24 extra bytes are ignored where 25 count as one record
    // too many.
    const Case cases[] = {
        {"lastread short", base.lastRead.substr(0, 1199), base.combined,
         "Unable to read LASTREAD.BBS: fewer records than USERS.BBS", 2},
        {"combined short", base.lastRead, combined1,
         "Unable to read COMBINED.BBS: fewer records than USERS.BBS", 1},
        // The first user who lacks a record is the one the run stops at.
        {"combined shorter than a short lastread", lastRead2, combined1,
         "Unable to read COMBINED.BBS: fewer records than USERS.BBS", 1},
        {"lastread shorter than a short combined", base.lastRead.substr(0, 400),
         base.combined.substr(0, 50), "Unable to read LASTREAD.BBS: fewer records than USERS.BBS",
         1},
        {"lastread longer", base.lastRead + std::string(400, 'L'), base.combined,
         "Unable to read LASTREAD.BBS: more records than USERS.BBS", 3},
        {"combined longer", base.lastRead, base.combined + std::string(25, 'C'),
         "Unable to read COMBINED.BBS: more records than USERS.BBS", 3},
        {"fragments only are no records", base.lastRead + "x", base.combined + std::string(24, 'c'),
         "", 3},
    };
    // The block size moves the point of failure inside a block or onto its edge, but must not
    // change the problem or the number of users copied before it.
    for (std::size_t block : {1u, 2u, 3u, 2048u}) {
        for (const Case& c : cases) {
            setFiles(base.users, c.lastRead, c.combined);
            UserBaseFiles files = open(block);
            std::vector<std::string> names;
            ReadOutcome o = copyAll(files, names);
            // An empty problem text marks a case that must end normally.
            if (*c.problem) {
                EXPECT_EQ(o, ReadOutcome::kFailed) << c.label << " " << block;
                EXPECT_EQ(files.problem(), c.problem) << c.label << " " << block;
            } else {
                EXPECT_EQ(o, ReadOutcome::kEndOfUserBase) << c.label << " " << block;
            }
            EXPECT_EQ(names.size(), c.usersBefore) << c.label << " " << block;
            finishBackups();
            // Even a run that fails has written the users before the gap, and nothing of the user
            // who lacks a record.
            EXPECT_EQ(fs_.contents("USERS.BAK"),
                      base.users.substr(0, c.usersBefore * kUserRecordSize))
                << c.label << " " << block;
        }
    }
}

// A read that fails part-way stops the run at the first user who lacks a record, after the
// users before that one went through as usual.
TEST_F(UserBaseFilesTest, AReadErrorPartWayNamesItsFileAfterTheUsersBeforeIt) {
    auto base = makeUserBase({UserProfile{"Ann"}, UserProfile{"Bob"}, UserProfile{"Cy"}});
    const std::string error = Status::fromErrno(EIO).text();
    struct Case {
        std::size_t file;
        std::size_t failAt;
        std::size_t usersBefore;
    };
    // The failures fall inside a record, exactly between two records, and at the first byte.
    // Failing at byte 0 of USERS.BBS must give kFailed and not pass for an empty user base.
    const Case cases[] = {
        {0, 2 * kUserRecordSize + 10, 2}, {0, 0, 0}, {1, kLastReadRecordSize + 5, 1},
        {2, 2 * kCombinedRecordSize, 2},  {2, 0, 0},
    };
    for (std::size_t block : {1u, 2u, 2048u}) {
        for (const Case& c : cases) {
            setFiles(base.users, base.lastRead, base.combined);
            const std::string* bytes[] = {&base.users, &base.lastRead, &base.combined};
            UserBaseFiles files =
                open(block, std::make_unique<FailingPartWay>(*bytes[c.file], c.failAt), c.file);
            std::vector<std::string> names;
            EXPECT_EQ(copyAll(files, names), ReadOutcome::kFailed) << c.file << " " << block;
            EXPECT_EQ(files.problem(),
                      std::string("Unable to read ") + kRecordFiles[c.file].live + ": " + error)
                << c.file << " " << block;
            EXPECT_EQ(names.size(), c.usersBefore) << c.file << " " << block;
        }
    }
}

TEST(DisplayFileDirectory, ComesFromItsFieldOrIsEmpty) {
    struct Case {
        const char* label;
        std::string config;
        std::string text;
    };
    std::string short817(817, '\0');
    // The length byte at offset 812 claims 20 characters, but the file ends after the four at 813
    // to 816, so just those four are expected. A file of 812 bytes ends right before the length
    // byte and gives empty text.
    short817[812] = 20;
    short817.replace(813, 4, "C:\\B");
    const Case cases[] = {
        {"whole field", makeConfig("C:\\BBS\\TXT\\"), "C:\\BBS\\TXT\\"},
        {"812 bytes", std::string(812, 'x'), ""},
        {"ends inside the field", short817, "C:\\B"},
        {"empty text", makeConfig(""), ""},
    };
    for (const Case& c : cases) {
        MemoryFileSystem fs;
        fs.addFile("CONFIG.RA", c.config);
        auto in = fs.openForReading("CONFIG.RA", FinalLink::kFollow);
        DirectoryRead d = readDisplayFileDirectory(*in.file);
        // A file that ends early is not a read error, so the status stays ok in the short cases
        // too.
        EXPECT_TRUE(d.status.ok()) << c.label;
        EXPECT_EQ(d.text.view(), c.text) << c.label;
    }
}

}  // namespace
}  // namespace quill
