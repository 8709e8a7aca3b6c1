/*
 * Checks name lookup through an in-memory file system, and the case comparison on its own. Each
 * row of the table gives a path, the spelling expected back, whether every component was found,
 * and the clash text.
 */
#include "text/dos_names.h"

#include <gtest/gtest.h>

#include "platform/testing/memory_file_system.h"

namespace quill {
namespace {

TEST(DosNames, EachComponentIsFoundAsDosWouldFindIt) {
    MemoryFileSystem fs;
    fs.addFile("USERS.BBS", "");
    fs.addFile("lastread.bbs", "");
    fs.addFile("Config.Ra", "");
    // Three spellings side by side make a lookup of this name a clash, even though one matches
    // exactly. The expected list puts capitals first, since "A" (41h) sorts before "a" (61h).
    fs.addFile("maint.tmp", "");
    fs.addFile("MAINT.TMP", "");
    fs.addFile("Maint.Tmp", "");
    fs.addDirectory("c:");
    fs.addDirectory("c:/Ra");
    fs.addDirectory("c:/Ra/txt");
    fs.addFile("c:/Ra/txt/QUILLM.ASC", "");
    struct Case {
        const char* label;
        const char* path;
        const char* found;
        bool whole;
        const char* clash;
    };
    const Case cases[] = {
        {"exact", "USERS.BBS", "USERS.BBS", true, ""},
        {"one entry in another case", "LASTREAD.BBS", "lastread.bbs", true, ""},
        {"mixed case", "CONFIG.RA", "Config.Ra", true, ""},
        {"none", "COMBINED.BBS", "COMBINED.BBS", false, ""},
        {"an exact one among others", "MAINT.TMP", "MAINT.TMP", false,
         "MAINT.TMP, Maint.Tmp and maint.tmp"},
        {"several components, a DOS path", "C:\\RA\\TXT\\quillm.asc", "c:/Ra/txt/QUILLM.ASC", true,
         ""},
        {"a file still to be made in a found directory", "C:\\RA\\TXT\\quillm.ans",
         "c:/Ra/txt/quillm.ans", false, ""},
        {"a missing directory keeps the rest as given", "C:\\RA\\NOWHERE\\quillm.asc",
         "c:/Ra/NOWHERE/quillm.asc", false, ""},
    };
    for (const Case& c : cases) {
        const FoundName got = fs.findName(c.path);
        EXPECT_EQ(got.clash, c.clash) << c.label;
        // A clash row is settled by its text alone; its other two expectations are not compared.
        if (*c.clash) continue;
        EXPECT_EQ(got.path, c.found) << c.label;
        EXPECT_EQ(got.found, c.whole) << c.label;
    }
}

TEST(DosNames, OnlyAsciiLettersFoldTheirCase) {
    EXPECT_TRUE(equalIgnoringCase("Users.Bbs", "USERS.BBS"));
    EXPECT_FALSE(equalIgnoringCase("\x81SER", "\x9ASER"));  // CP437 u-umlaut and U-umlaut
    // The lengths differ, which decides it before any character is compared.
    EXPECT_FALSE(equalIgnoringCase("USERS.BB", "USERS.BBS"));
}

}  // namespace
}  // namespace quill
