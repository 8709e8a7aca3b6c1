#include "app/user_lines.h"

#include <gtest/gtest.h>

#include "platform/testing/screen_console.h"
#include "policy/user_evaluator.h"

namespace quill {
namespace {

UserDecision shownWith(std::int16_t levelRead, float ratio) {
    UserDecision d;
    d.levelRead = levelRead;
    d.level = 10;  // the line shows the level as read, not the new one
    d.ratio = ratio;
    return d;
}

TEST(UserLines, ShowTheLevelAsReadAndAlternateCyanAndGreen) {
    ScreenConsole screen;
    UserLines lines(screen);
    lines.show("Night Owl", shownWith(20, 5.0f));
    lines.show("Silent Reader", shownWith(-5, 1000.0f));
    lines.show(std::string(35, 'L'), shownWith(100, 0.5f));
    EXPECT_EQ(screen.line(1),
              "  > User : Night Owl                      - Niveau :    20 - Ratio :    5.00");
    EXPECT_EQ(screen.line(2),
              "  > User : Silent Reader                  - Niveau :    -5 - Ratio : 1000.00");
    // A long name is written whole and pushes the rest of the line, past the 80th column here.
    EXPECT_EQ(screen.line(3).substr(0, 71),
              "  > User : " + std::string(35, 'L') + " - Niveau :   100 - Ratio");
    EXPECT_EQ(screen.cell(1, 3).attribute & 0x0F, kCyan);
    EXPECT_EQ(screen.cell(2, 3).attribute & 0x0F, kGreen);
    EXPECT_EQ(screen.cell(3, 3).attribute & 0x0F, kCyan);
    // Each line ends on standard output, so a redirected run gets one line break a user.
    EXPECT_EQ(screen.out(), "\n\n\n");
}

}  // namespace
}  // namespace quill
