/*
 * Checks the two bulletins byte for byte in a file system held in memory. Whole pieces are
 * compared with golden files, bar rows are translated into a small alphabet so that the expected
 * graph can be read, and the ANSI variant is stripped of its escapes and held against the plain
 * one. Offsets into a file's text count the CR LF that opens each line.
 */
#include "reports/bulletin_pair.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>

#include "platform/testing/memory_file_system.h"
#include "support/golden.h"

namespace quill {
namespace {

using testing::golden;

// Drops every ESC [ parameters letter sequence.
std::string withoutEscapes(const std::string& ansi) {
    std::string shown;
    for (std::size_t i = 0; i < ansi.size(); ++i) {
        if (ansi[i] == '\x1b' && i + 1 < ansi.size() && ansi[i + 1] == '[') {
            i += 2;
            while (i < ansi.size() &&
                   (std::isdigit(static_cast<unsigned char>(ansi[i])) || ansi[i] == ';'))
                ++i;
            continue;  // i is on the final letter
        }
        shown.push_back(ansi[i]);
    }
    return shown;
}

// The files start with CR LF, so element 0 is empty and the first visible line is element 1. What
// follows the last CR LF is kept too, since the files end without one.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0, end;
    while ((end = text.find("\r\n", start)) != std::string::npos) {
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    lines.push_back(text.substr(start));
    return lines;
}

// Both bulletins in memory, as the run opens them: DOS text files, quillm.asc and quillm.ans.
struct OpenBulletins {
    explicit OpenBulletins(MemoryFileSystem& fs)
        : plain("QUILLM.ASC", fs.openForWriting("quillm.asc", OutputMode::kText).file),
          ansi("QUILLM.ANS", fs.openForWriting("quillm.ans", OutputMode::kText).file),
          pair(plain, ansi) {}
    OutputStream plain, ansi;
    BulletinPair pair;
};

class BulletinTest : public ::testing::Test {
  protected:
    BulletinPair& open() {
        opened_ = std::make_unique<OpenBulletins>(fs_);
        return opened_->pair;
    }
    std::string plain() const { return fs_.contents("quillm.asc").value_or("<none>"); }
    std::string ansi() const { return fs_.contents("quillm.ans").value_or("<none>"); }

    // Declared before the streams that write into it, so it is destroyed after them.
    MemoryFileSystem fs_;
    std::unique_ptr<OpenBulletins> opened_;
};

const ShortDate k6November90{6, 11, 90};

TEST_F(BulletinTest, HeaderAndFooterAlone) {
    BulletinPair& b = open();
    b.writeBulletinHeader(k6November90);
    b.writeBulletinFooter();
    EXPECT_TRUE(opened_->plain.finish(false).ok());
    EXPECT_TRUE(opened_->ansi.finish(false).ok());
    EXPECT_EQ(plain(), golden("empty_bulletin.asc"));
    EXPECT_EQ(ansi(), golden("empty_bulletin.ans"));
    EXPECT_EQ(ansi().substr(0, 8), "\r\n\x1b[2J\r\n");
    EXPECT_EQ(plain().back(), '\x01');
    // The footer label fills screen columns 60 to 73 of the name/version line.
    const std::string nameLine = linesOf(plain())[6];
    // Element 6 follows the empty element 0, four header lines and the footer's tick line.
    ASSERT_EQ(nameLine.size(), 79u);
    EXPECT_EQ(nameLine.substr(59, 14), "Ratio Bulletin");
}

TEST_F(BulletinTest, NightOwlAndNoMessageRows) {
    BulletinPair& b = open();
    b.writeBarRow(ShownName("Night Owl"), 25.0f, 15);
    EXPECT_EQ(plain(), golden("night_owl_row.asc"));
    EXPECT_EQ(ansi(), golden("night_owl_row.ans"));
    EXPECT_EQ(plain().size(), 2u + 79u);

    MemoryFileSystem other;
    OpenBulletins pair(other);
    pair.pair.writeNoMessageRow(ShownName("Silent Reader"));
    EXPECT_EQ(other.contents("quillm.asc"), golden("no_message_row.asc"));
    EXPECT_EQ(other.contents("quillm.ans"), golden("no_message_row.ans"));
}

// The graph of a plain bar row in a small alphabet: | separator, # limit mark, . light shade,
// @ full block, blank beyond the ratio.
std::string graphOf(const std::string& row, std::size_t nameWidth) {
    std::string graph;
    // Skips CR LF, the left edge with its blank, and the name: for a 31-column name the graph
    // starts at 35, and its last column is the row's right edge.
    for (std::size_t i = 2 + 2 + nameWidth; i < row.size(); ++i) {
        // A plain char may be signed, and 0xB3 would then never match its case.
        switch (static_cast<unsigned char>(row[i])) {
            case 0xB3:
                graph += '|';
                break;
            case 0xBA:
                graph += '#';
                break;
            case 0xB0:
                graph += '.';
                break;
            case 0xDB:
                graph += '@';
                break;
            case ' ':
                graph += ' ';
                break;
            default:
                graph += '?';
        }
    }
    return graph;
}

TEST(BarRow, CellRules) {
    struct Case {
        const char* label;
        float scaled;
        int limitColumn;
        const char* graph;
    };
    // Scaled ratio and limit are five times the ratio and Ram. At 11 the bar reaches one cell past
    // the line at column 10, and the mark at 15 stays. At 21 one solid cell follows column 20, but
    // 20.999998 fills none there. Cells up to the limit are light and those beyond it solid, so a
    // limit of 50 leaves the whole bar light and one of -10 makes it all solid. A negative ratio
    // draws the lines and the mark without a bar.
    const Case cases[] = {
        {"Ram 3, ratio 2.2", 11.0f, 15, "|....|....|.   #    |    |    |    |    |    |"},
        {"Ram 3, ratio 4.2 from 21/5", 21.0f, 15, "|....|....|....#@@@@|@   |    |    |    |    |"},
        {"Ram 3, ratio 5.00", 25.0f, 15, "|....|....|....#@@@@|@@@@|    |    |    |    |"},
        {"Ram 3, ratio 12.00", 60.0f, 15, "|....|....|....#@@@@|@@@@|@@@@|@@@@|@@@@|@@@@|"},
        {"Ram 3, scaled 5000", 5000.0f, 15, "|....|....|....#@@@@|@@@@|@@@@|@@@@|@@@@|@@@@|"},
        {"Ram 9: mark on the border", 60.0f, 45, "|....|....|....|....|....|....|....|....|....#"},
        {"Ram 10: no mark", 60.0f, 50, "|....|....|....|....|....|....|....|....|....|"},
        {"negative Ram", 15.0f, -10, "|@@@@|@@@@|@@@@|    |    |    |    |    |    |"},
        {"just below a column", 20.999998f, 15, "|....|....|....#@@@@|    |    |    |    |    |"},
        {"negative ratio", -5.0f, 15, "|    |    |    #    |    |    |    |    |    |"},
    };
    for (const Case& c : cases) {
        MemoryFileSystem fs;
        OpenBulletins pair(fs);
        pair.pair.writeBarRow(ShownName("Night Owl"), c.scaled,
                              static_cast<std::int16_t>(c.limitColumn));
        const std::string plainRow = *fs.contents("quillm.asc");
        EXPECT_EQ(graphOf(plainRow, 31), c.graph) << c.label;
        EXPECT_EQ(withoutEscapes(*fs.contents("quillm.ans")), plainRow) << c.label;
    }
}

// What the run reserves on the disk for the bulletins must hold the widest rows there are.
TEST(Bulletins, PathsPutTheFilesInsideTheDisplayDirectory) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "quillm.asc"},
        {"TXT\\", "TXT\\quillm.asc"},
        {"TXT/", "TXT/quillm.asc"},
        {"TXT", "TXT\\quillm.asc"},  // typed without its separator
        {"C:\\RA\\TXT", "C:\\RA\\TXT\\quillm.asc"},
        {"C:", "C:quillm.asc"},  // a bare drive: its current directory
    };
    for (const auto& [directory, path] : cases)
        EXPECT_EQ(bulletinPath(directory, false), path) << directory;
    EXPECT_EQ(bulletinPath("TXT", true), "TXT\\quillm.ans");
}

TEST(Bulletins, NoRowIsWiderThanTheRoomTheRunReservesForIt) {
    // Four characters more than the name field, so the plain bar row is 2 + 2 + 35 + 46 = 85 bytes
    // against the 90 reserved.
    const std::string widest(35, 'W');
    // The longer the bar, the more groups carry a colour code, so the full one at 60 gives the
    // widest ANSI row. The limits tried lie left of, inside and right of the graph.
    for (float scaled : {-5.0f, 3.0f, 11.0f, 25.0f, 60.0f}) {
        for (int limit : {-10, 0, 15, 45, 50}) {
            MemoryFileSystem fs;
            OpenBulletins pair(fs);
            pair.pair.writeBarRow(ShownName(widest), scaled, static_cast<std::int16_t>(limit));
            EXPECT_LE(fs.contents("quillm.asc")->size(), BulletinPair::kMostPlainRow);
            EXPECT_LE(fs.contents("quillm.ans")->size(), BulletinPair::kMostAnsiRow);
        }
    }
    MemoryFileSystem fs;
    OpenBulletins pair(fs);
    pair.pair.writeNoMessageRow(ShownName(widest));
    EXPECT_LE(fs.contents("quillm.asc")->size(), BulletinPair::kMostPlainRow);
    EXPECT_LE(fs.contents("quillm.ans")->size(), BulletinPair::kMostAnsiRow);
    // A file system of its own, so the header and footer are measured without rows.
    MemoryFileSystem frame;
    OpenBulletins framed(frame);
    framed.pair.writeBulletinHeader(ShortDate{31, 12, 99});
    framed.pair.writeBulletinFooter();
    EXPECT_LE(frame.contents("quillm.ans")->size(), BulletinPair::kMostFrame);
    EXPECT_LE(frame.contents("quillm.asc")->size(), BulletinPair::kMostFrame);
}

TEST(BarRow, LongNamesPushTheGraphAndControlBytesAreMasked) {
    MemoryFileSystem fs;
    OpenBulletins pair(fs);
    const std::string longName(35, 'N');
    pair.pair.writeBarRow(ShownName(longName), 25.0f, 15);
    const std::string row = *fs.contents("quillm.asc");
    // A name of 35 overflows its 31 columns, and the graph moves right by four: 79 + 4 = 83.
    EXPECT_EQ(row.size(), 2u + 83u);
    EXPECT_EQ(graphOf(row, 35), "|....|....|....#@@@@|@@@@|    |    |    |    |");

    MemoryFileSystem other;
    OpenBulletins masked(other);
    // The literal is split after the first escape because B is a hex digit and would join it.
    masked.pair.writeNoMessageRow(
        ShownName("A\x01"
                  "B\x1b[2JC\x1f\xE1\x7F"));
    const std::string plainRow = *other.contents("quillm.asc");
    // Index 4 is past CR LF, the edge and the blank. The bytes 0x01, 0x1b and 0x1f become "?",
    // while 0xE1, which lies outside ASCII, stays.
    EXPECT_EQ(plainRow.substr(4, 10), "A?B?[2JC?\xE1");
    EXPECT_EQ(other.contents("quillm.ans")->find("\x1b[2J"), std::string::npos);
}

TEST(Bulletins, AnsiLinesShowThePlainCharactersExceptTheNoMessageRow) {
    MemoryFileSystem fs;
    OpenBulletins pair(fs);
    BulletinPair& b = pair.pair;
    b.writeBulletinHeader(ShortDate{5, 7, 90});
    b.writeBarRow(ShownName("Night Owl"), 25.0f, 15);
    b.writeNoMessageRow(ShownName("Silent Reader"));
    b.writeBarRow(ShownName("Busy Poster"), 11.0f, 15);
    b.writeBulletinFooter();
    auto plain = linesOf(*fs.contents("quillm.asc"));
    auto ansi = linesOf(*fs.contents("quillm.ans"));
    // The ANSI file has one line more: its first, which clears the screen.
    ASSERT_EQ(ansi.size(), plain.size() + 1);
    EXPECT_EQ(ansi[1], "\x1b[2J");
    // Line i pairs with ANSI line i + 1. For i = 0 that is the screen clear, which strips to the
    // empty text before the first CR LF.
    for (std::size_t i = 0; i < plain.size(); ++i) {
        std::string shown = withoutEscapes(ansi[i + 1]);
        if (plain[i].find("No Message") != std::string::npos) {
            // The one difference in wording: "NO" in the ANSI row, "No" in the plain one.
            EXPECT_EQ(shown.replace(shown.find("NO"), 2, "No"), plain[i]);
        } else {
            EXPECT_EQ(shown, plain[i]) << "line " << i;
        }
    }
    // Day 5 of month 7 is printed day first.
    EXPECT_NE(plain[2].find("05/07/90"), std::string::npos);
}

}  // namespace
}  // namespace quill
