/*
 * Checks that generation records survive being written as text and read back, and that text which
 * is not a whole record is refused. Three helpers build sample records with awkward values; the
 * tests pass them through formatGenerationRecord and parseGenerationRecord, and compare some with
 * exact text. Changing a value in previousGeneration() therefore also changes the expected texts
 * and their checksums. The last test covers the day arithmetic of iso_date.h.
 */
#include "userbase/generation_record.h"

#include <gtest/gtest.h>

#include "userbase/iso_date.h"

namespace quill {
namespace {

GenerationRecord journalOfARestore() {
    GenerationRecord r;
    r.state = GenerationRecord::State::kSwapUnderWay;
    r.swapDate = "2026-12-20";
    r.mode = SwapMode::kRestore;
    r.undoneIsPrevious = true;
    r.undoDate = "2026-12-19";
    for (std::uint64_t i = 0; i < 3; ++i) {
        // In order: size, modification time in nanoseconds, the two numbers printed after "file",
        // and the digest. Adding i keeps the three files distinct, so a parser that swapped two of
        // them would fail the comparison; for i = 2 the size is 792 and the inode 102.
        r.lives[i] = {790 + i, 1766123456123456789 + static_cast<std::int64_t>(i), 2049, 100 + i,
                      0x0123456789abcdefULL + i};
        r.backups[i] = {474, -5, 2049, 200 + i, UINT64_MAX - i};  // a time before 1970 too
    }
    return r;
}

// The three files cover the three cases of a digest: an ordinary one, one that is zero, and none
// at all. Zero is a real digest and is printed as sixteen zeros, while an absent one leaves the
// word out of the line.
GenerationRecord previousGeneration() {
    GenerationRecord r;
    r.swapDate = "2026-12-19";
    r.backups = {{{790, 1, 2, 3, 0x9c7f0e1d2b3a4c5dULL},
                  {2000, 4, 5, 6, 0},
                  {125, 7, 8, UINT64_MAX, std::nullopt}}};  // as moved from a version 1
    return r;
}

// A generation a restore brought back and a swap displaced unchanged keeps its date; the live
// files it left are named, and whether they are a restored generation.
GenerationRecord aRestoredGenerationDisplaced() {
    GenerationRecord r = previousGeneration();
    r.swapDate = "2027-01-10";
    r.generationDate = "2027-01-05";
    r.liveDate = "2026-12-31";
    r.placed = {{{474, 9, 2, 10, 0xaa}, {1200, 9, 2, 11, 0xbb}, {75, 9, 2, 12, 0xcc}}};
    return r;
}

// The parsed optional is compared with the record itself, so a refused text fails here just as a
// wrong field does.
TEST(GenerationRecord, EachStateReadsBackAsWritten) {
    GenerationRecord journal = journalOfARestore();
    journal.generationDate = "2026-12-05";
    journal.liveDate = "2026-11-30";
    for (const GenerationRecord& r :
         {journalOfARestore(), journal, previousGeneration(), aRestoredGenerationDisplaced()}) {
        const std::string text = formatGenerationRecord(r);
        EXPECT_EQ(parseGenerationRecord(text), r) << text;
    }
    // A nightly run's journal has no undo date, so what the restore's sample set is cleared before
    // the round trip.
    GenerationRecord nightly = journalOfARestore();
    nightly.mode = SwapMode::kNightlyRun;
    nightly.undoneIsPrevious = false;
    nightly.undoDate.clear();
    EXPECT_EQ(parseGenerationRecord(formatGenerationRecord(nightly)), nightly);
}

// The text is compared byte for byte, so the order of the lines, the CRLF endings and the padding
// of digests to sixteen digits are all part of the format.
TEST(GenerationRecord, ReadsAsASysopWouldReadIt) {
    // zlib.crc32 of the lines above each checksum.
    EXPECT_EQ(formatGenerationRecord(previousGeneration()),
              "QUILLMETER generation record 3\r\n"
              "state: previous generation\r\n"
              "swap: 2026-12-19\r\n"
              "USERS.BAK: size 790 digest 9c7f0e1d2b3a4c5d modified-ns 1 file 2/3\r\n"
              "LASTREAD.BAK: size 2000 digest 0000000000000000 modified-ns 4 file 5/6\r\n"
              "COMBINED.BAK: size 125 modified-ns 7 file 8/18446744073709551615\r\n"
              "checksum: 08e5c256\r\n");
    // The optional dates come between the swap line and the files, and the placed files follow the
    // .BAK files under their .BBS names.
    EXPECT_EQ(formatGenerationRecord(aRestoredGenerationDisplaced()),
              "QUILLMETER generation record 3\r\n"
              "state: previous generation\r\n"
              "swap: 2027-01-10\r\n"
              "generation: 2027-01-05\r\n"
              "live: 2026-12-31\r\n"
              "USERS.BAK: size 790 digest 9c7f0e1d2b3a4c5d modified-ns 1 file 2/3\r\n"
              "LASTREAD.BAK: size 2000 digest 0000000000000000 modified-ns 4 file 5/6\r\n"
              "COMBINED.BAK: size 125 modified-ns 7 file 8/18446744073709551615\r\n"
              "USERS.BBS: size 474 digest 00000000000000aa modified-ns 9 file 2/10\r\n"
              "LASTREAD.BBS: size 1200 digest 00000000000000bb modified-ns 9 file 2/11\r\n"
              "COMBINED.BBS: size 75 digest 00000000000000cc modified-ns 9 file 2/12\r\n"
              "checksum: 57d91ff0\r\n");
    // A record with its own generation date answers with that one; without it, the date of the
    // swap stands in.
    EXPECT_EQ(aRestoredGenerationDisplaced().dateOfGeneration(), "2027-01-05");
    EXPECT_EQ(previousGeneration().dateOfGeneration(), "2026-12-19");
}

// A record of the second version, written before generations kept their dates, still reads.
TEST(GenerationRecord, AGenerationRecordOfTheSecondVersionIsStillRead) {
    const auto second = parseGenerationRecord(
        "QUILLMETER generation record 2\r\n"
        "state: previous generation\r\n"
        "swap: 2026-12-19\r\n"
        "USERS.BAK: size 790 digest 9c7f0e1d2b3a4c5d modified-ns 1 file 2/3\r\n"
        "LASTREAD.BAK: size 2000 digest 0000000000000000 modified-ns 4 file 5/6\r\n"
        "COMBINED.BAK: size 125 modified-ns 7 file 8/18446744073709551615\r\n"
        "checksum: 5a709621\r\n");
    // Ends the test on a refused text, since the lines below dereference the optional.
    ASSERT_TRUE(second);
    GenerationRecord expected = previousGeneration();
    EXPECT_EQ(*second, expected);
    EXPECT_FALSE(second->placed);
}

// The first version named no digests; what it names is still read, with none.
TEST(GenerationRecord, AGenerationRecordOfTheFirstVersionIsStillRead) {
    const auto first = parseGenerationRecord(
        "QUILLMETER generation record 1\r\n"
        "state: previous generation\r\n"
        "swap: 2026-12-19\r\n"
        "USERS.BAK: size 790 modified-ns 1 file 2/3\r\n"
        "LASTREAD.BAK: size 2000 modified-ns 4 file 5/6\r\n"
        "COMBINED.BAK: size 125 modified-ns 7 file 8/18446744073709551615\r\n"
        "checksum: b50af770\r\n");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->swapDate, "2026-12-19");
    // The largest 64-bit number, 18446744073709551615, must be read without overflow or loss of
    // sign.
    EXPECT_EQ(first->backups[2].inode, UINT64_MAX);
    for (const FileIdentity& id : first->backups)
        EXPECT_FALSE(id.digest);
}

// A torn, foreign or edited file is no record, whatever part of it is wrong.
TEST(GenerationRecord, AnythingElseIsNoRecord) {
    const std::string whole = formatGenerationRecord(journalOfARestore());
    // Each proper prefix is tried, from the empty text to one lacking just the final line feed, so
    // even the last line ending is required.
    for (std::size_t cut = 0; cut < whole.size(); ++cut)
        EXPECT_FALSE(parseGenerationRecord(whole.substr(0, cut))) << "cut at " << cut;
    // Flipping the lowest bit changes one byte at a time, for example '0' to '1'. The bytes of the
    // checksum line and the line endings take their turn as well.
    for (std::size_t at = 0; at < whole.size(); ++at) {
        std::string edited = whole;
        edited[at] = static_cast<char>(edited[at] ^ 0x01);
        EXPECT_FALSE(parseGenerationRecord(edited)) << "byte " << at;
    }
    EXPECT_FALSE(parseGenerationRecord(whole + "\r\n"));
    // The CRC-32 of no bytes is 0, so this checksum matches the nothing above it; the text has to
    // be refused for its missing lines.
    EXPECT_FALSE(parseGenerationRecord("checksum: 00000000\r\n"));
    EXPECT_FALSE(parseGenerationRecord(""));
}

TEST(GenerationRecord, DatesAreCountedInDays) {
    EXPECT_EQ(dayCountOf("1970-01-01"), 0);
    // Ten years of 365 days make 3650, and the leap days of 1972 and 1976 add two.
    EXPECT_EQ(dayCountOf("1980-01-01"), 3652);
    EXPECT_EQ(*dayCountOf("2026-12-20") - *dayCountOf("2026-12-19"), 1);
    // 2024 is a leap year, so February 29 lies between the two dates.
    EXPECT_EQ(*dayCountOf("2024-03-01") - *dayCountOf("2024-02-28"), 2);
    EXPECT_EQ(isoDate(1990, 11, 6), "1990-11-06");
    // In turn: a month and a day out of range, a month of one digit, wrong separators, no text,
    // and a year below 1.
    for (const char* bad :
         {"2026-13-01", "2026-12-32", "2026-1-01", "2026/12/20", "", "0000-01-01"})
        EXPECT_FALSE(dayCountOf(bad)) << bad;
}

}  // namespace
}  // namespace quill
