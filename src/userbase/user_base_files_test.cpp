#include "userbase/user_base_files.h"

#include <gtest/gtest.h>

#include <memory>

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
    return std::string(1, length).append(chars);
}

TEST(TextOf, CountedStringCases) {
    struct Case {
        const char* label;
        std::string field;  // length byte and characters
        std::string text;
    };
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
        field.resize(40, '\x7E');
        NameText t = textOf<kNameMax>(reinterpret_cast<const unsigned char*>(field.data()));
        EXPECT_EQ(t.view(), c.text) << c.label;
        EXPECT_EQ(t.chars[kNameMax], 0) << c.label;
    }
}

TEST(UserRecord, ReadsSignedLittleEndianFields) {
    UserRecord r;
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
    r.flagByte(2) = 0x10;  // C5
    EXPECT_EQ(r.bytes[122], 0x10);
}

class UserBaseFilesTest : public ::testing::Test {
  protected:
    void setFiles(const std::string& users, const std::string& lastRead,
                  const std::string& combined) {
        fs_.addFile("USERS.BBS", users);
        fs_.addFile("LASTREAD.BBS", lastRead);
        fs_.addFile("COMBINED.BBS", combined);
    }
    UserBaseFiles open() {
        UserBaseStreams s;
        inputs_.clear();
        backups_.clear();
        for (std::size_t i = 0; i < kRecordFiles.size(); ++i) {
            inputs_.push_back(fs_.openForReading(kRecordFiles[i].live).file);
            backups_.push_back(std::make_unique<OutputStream>(
                kRecordFiles[i].backup,
                fs_.openForWriting(kRecordFiles[i].backup, OutputMode::kBinary).file));
            s.inputs[i] = inputs_.back().get();
            s.backups[i] = backups_.back().get();
        }
        return UserBaseFiles(s);
    }
    // Copies every entry through; returns the last outcome.
    ReadOutcome copyAll(UserBaseFiles& files, int& entries) {
        UserEntry e;
        ReadOutcome o;
        entries = 0;
        while ((o = files.readEntry(e)) == ReadOutcome::kEntry) {
            files.writeEntry(e);
            ++entries;
        }
        if (o == ReadOutcome::kEndOfUserBase) o = files.checkCompanionsEnded();
        return o;
    }
    MemoryFileSystem fs_;
    std::vector<std::unique_ptr<InputFile>> inputs_;
    std::vector<std::unique_ptr<OutputStream>> backups_;
};

TEST_F(UserBaseFilesTest, CopiesEveryEntryAndIgnoresATrailingFragment) {
    auto base = makeUserBase({UserProfile{}, UserProfile{"Data Hound"}, UserProfile{"Old Timer"}});
    setFiles(base.users + std::string(100, '\x01'), base.lastRead, base.combined);
    UserBaseFiles files = open();
    int entries;
    EXPECT_EQ(copyAll(files, entries), ReadOutcome::kEndOfUserBase);
    EXPECT_EQ(entries, 3);
    for (auto& backup : backups_)
        EXPECT_TRUE(backup->finish(true).ok());
    EXPECT_EQ(fs_.contents("USERS.BAK"), base.users);
    EXPECT_EQ(fs_.contents("LASTREAD.BAK"), base.lastRead);
    EXPECT_EQ(fs_.contents("COMBINED.BAK"), base.combined);
}

TEST_F(UserBaseFilesTest, CompanionsOutOfStepAreNamed) {
    auto base = makeUserBase({UserProfile{}, UserProfile{"Data Hound"}});
    struct Case {
        const char* label;
        std::string lastRead, combined;
        const char* problem;
    };
    const Case cases[] = {
        {"lastread short", base.lastRead.substr(0, 799), base.combined,
         "Unable to read LASTREAD.BBS: fewer records than USERS.BBS"},
        {"combined short", base.lastRead, base.combined.substr(0, 25),
         "Unable to read COMBINED.BBS: fewer records than USERS.BBS"},
        {"lastread longer", base.lastRead + std::string(400, 'L'), base.combined,
         "Unable to read LASTREAD.BBS: more records than USERS.BBS"},
        {"combined longer", base.lastRead, base.combined + std::string(25, 'C'),
         "Unable to read COMBINED.BBS: more records than USERS.BBS"},
        {"fragments only are no records", base.lastRead + "x", base.combined + std::string(24, 'c'),
         ""},
    };
    for (const Case& c : cases) {
        setFiles(base.users, c.lastRead, c.combined);
        UserBaseFiles files = open();
        int entries;
        ReadOutcome o = copyAll(files, entries);
        if (*c.problem) {
            EXPECT_EQ(o, ReadOutcome::kFailed) << c.label;
            EXPECT_EQ(files.problem(), c.problem) << c.label;
        } else {
            EXPECT_EQ(o, ReadOutcome::kEndOfUserBase) << c.label;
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
        auto in = fs.openForReading("CONFIG.RA");
        DirectoryRead d = readDisplayFileDirectory(*in.file);
        EXPECT_TRUE(d.status.ok()) << c.label;
        EXPECT_EQ(d.text.view(), c.text) << c.label;
    }
}

}  // namespace
}  // namespace quill
