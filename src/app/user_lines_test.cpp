#include "app/user_lines.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/dry_run_listing.h"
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

// A redirected run writes each line as text: the name listed (control bytes as "?", CP437 as
// UTF-8 or as its bytes), padded to 30, and the numbers as printf's "%5d" and "%7.2f" print
// them, which is what the nightly logs of every earlier night hold.
TEST(UserLines, ARedirectedLineIsTheTextPrintfWouldWrite) {
    const struct {
        std::string name;
        std::int16_t level;
        float ratio;
    } cases[] = {
        {"Night Owl", 20, 5.0f},
        {"Mix\x01\x1b\x7f\x82\xe1", -32768, 0.125f},  // a tie: to even
        {std::string(35, 'L'), 32767, 2.675f},
        {"", 0, 0.005f},
        {"Zero", -1, -0.001f},  // "-0.00", as printf keeps the sign
        {"Huge", 5, 32767.0f},
        {"Beyond", 5, 1e30f},  // past the integer path
    };
    for (const bool cp437 : {false, true}) {
        ScreenConsole screen;
        if (cp437) {
            screen.redirectOutAsWindows();
        } else {
            screen.redirectOut();
        }
        UserLines lines(screen);
        std::string expected;
        for (const auto& c : cases) {
            lines.show(c.name, shownWith(c.level, c.ratio));
            char numbers[96];
            std::snprintf(numbers, sizeof numbers, " - Niveau : %5d - Ratio : %7.2f", c.level,
                          static_cast<double>(c.ratio));
            expected += "  > User : " + listedName(c.name, cp437) +
                        std::string(c.name.size() < 30 ? 30 - c.name.size() : 0, ' ') + numbers +
                        "\n";
        }
        EXPECT_EQ(screen.out(), expected) << (cp437 ? "as CP437" : "as UTF-8");
    }
    EXPECT_EQ(listedName("Mix\x01\x7f\x82", false), "Mix?\u2302\u00e9");
    EXPECT_EQ(listedName(std::string("A\0B\x1f\xe1 z", 7), false), "A B?\u00df z");
    EXPECT_EQ(listedName(std::string("A\0B\x1f\xe1 z", 7), true), std::string("A\0B?\xe1 z", 7));
    EXPECT_EQ(listedName("", false), "");
}

}  // namespace
}  // namespace quill
