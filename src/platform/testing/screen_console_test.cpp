/*
 * Checks the test console by running short write sequences and reading back cells, cursor and kept
 * bytes, then checks CP437 conversion and the clock line against fixed strings.
 */
#include "platform/testing/screen_console.h"

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "text/cp437.h"

namespace quill {
namespace {

TEST(ScreenConsole, StreamsKeepCellColoursAndDirectWritesUseTheAttribute) {
    ScreenConsole screen(0x17);
    screen.clearScreen();
    screen.writeOut("\n\tab");
    screen.setForeground(kCyan);
    screen.writeDirect(
        "\x1b"
        "c");
    screen.writeErr("\nerr");

    EXPECT_EQ(screen.line(2),
              "        ab\x1b"
              "c");
    EXPECT_EQ(screen.cell(2, 9).attribute, 0x17);   // standard output keeps the cell's colours
    EXPECT_EQ(screen.cell(2, 11).attribute, 0x13);  // cyan, background kept
    EXPECT_EQ(screen.cell(2, 11).glyph, 0x1b);      // the byte is a glyph, not a sequence
    EXPECT_EQ(screen.line(3), "err");
    EXPECT_EQ(screen.out(), "\n\tab");
    EXPECT_EQ(screen.err(), "\nerr");
    EXPECT_EQ(screen.cursorLine(), 3);
}

TEST(ScreenConsole, RedirectedStandardOutputLeavesTheScreenAlone) {
    ScreenConsole screen(0x07, false);
    screen.writeOut("hidden");
    screen.writeDirect("shown");
    EXPECT_EQ(screen.line(1), "shown");
    EXPECT_EQ(screen.out(), "hidden");
}

TEST(Cp437, EveryByteHasItsGlyph) {
    EXPECT_EQ(cp437ToUtf8("\xC4\xC5\xB0\xDB"), "─┼░█");
    EXPECT_EQ(cp437ToUtf8("\x1b\x01"), "←☺");
    EXPECT_EQ(cp437ToUtf8("A\x81\xFF"), "Aü\u00A0");
}

TEST(ClockText, HasATwoDigitDayAndEndsTheLine) {
    // The last field is the weekday counted from Sunday as 0: 2 gives "Tue", and 0 below gives
    // "Sun".
    EXPECT_EQ(clockText(ClockReading{1990, 11, 6, 2, 30, 5, 2}), "Tue Nov 06 02:30:05 1990\n");
    EXPECT_EQ(clockText(ClockReading{2026, 12, 20, 23, 59, 9, 0}), "Sun Dec 20 23:59:09 2026\n");
}

}  // namespace
}  // namespace quill
