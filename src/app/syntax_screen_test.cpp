/*
 * Runs both functions against a test console and checks two views of the result: the raw text
 * written, and the rows as they land on the screen.
 */
#include "app/syntax_screen.h"

#include <gtest/gtest.h>

#include "platform/testing/screen_console.h"

namespace quill {
namespace {

TEST(SyntaxScreen, ShowsTheInvocationAndEveryOption) {
    ScreenConsole screen;
    showSyntaxScreen(screen, "./quillmeter");
    const std::string& out = screen.out();
    EXPECT_EQ(
        out.rfind(
            "\nSyntax:\n ./quillmeter Ram3 Llow10 Lnor20 Lvip50 FnorD4 FlowC5 Del30 Kil5 FvipD1\n"
            "\n       Ram3  ...> Ratio Calls/Messages        - ex: 3 calls per 1 ms",
            0),
        0u);
    // The last help line is 57 characters long, counting its leading line break and its trailing
    // space.
    EXPECT_EQ(out.substr(out.size() - 57),
              "\n       Log .....> Write Ratio.log - Users message ratio ");
    EXPECT_EQ(screen.clears(), 1);
    // The text opens with a line break, so "Syntax:" lands on row 2. The usage line takes row 3
    // and row 4 stays blank, which puts the ten help lines on rows 5 to 14.
    EXPECT_EQ(screen.line(2), "Syntax:");
    EXPECT_EQ(screen.line(14), "       Log .....> Write Ratio.log - Users message ratio");
}

TEST(SyntaxScreen, TheSwitchesFollowItOnTheirOwnLines) {
    ScreenConsole screen;
    showSwitches(screen);
    const std::string& out = screen.out();
    EXPECT_EQ(out.rfind("\n\n       --dry-run ", 0), 0u);
    for (const char* word : {"--dry-run ", "--restore ", "--restore --dry-run ", "--version "})
        EXPECT_NE(out.find("\n       " + std::string(word)), std::string::npos) << word;
    EXPECT_EQ(out.back(), '\n');
    for (int line = 2; line <= 5; ++line)
        EXPECT_LE(screen.line(line).size(), 79u) << line;
}

}  // namespace
}  // namespace quill
