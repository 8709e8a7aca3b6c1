// The program on a real terminal: it runs in an 80x25 tmux pane and the screen is read back
// with capture-pane. strace holds the run for a few seconds at its first fsync, after the user
// loop, so the screen can be read before the closing screen replaces it. The clock is fixed by
// libfaketime, as in the end-to-end suite.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/golden.h"
#include "support/user_base_builder.h"

namespace quill {
namespace {

namespace fs = std::filesystem;
using testing::makeConfig;
using testing::makeUserBase;
using testing::readFile;
using testing::user;
using testing::UserProfile;

std::string command(const std::string& line) {
    std::string out;
    FILE* p = popen(line.c_str(), "r");
    if (!p) return out;
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, n);
    pclose(p);
    return out;
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0, end;
    while ((end = text.find('\n', start)) != std::string::npos) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Drops the SGR sequences capture-pane puts in, leaving what the screen shows.
std::string shown(const std::string& line) {
    std::string s;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\x1b') {
            while (i < line.size() && line[i] != 'm')
                ++i;
            continue;
        }
        s.push_back(line[i]);
    }
    return s;
}

class Terminal : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::system("command -v tmux >/dev/null") != 0) GTEST_SKIP() << "tmux is not installed";
        char pattern[] = "/tmp/quill-tty-XXXXXX";
        dir_ = mkdtemp(pattern);
        session_ = "quill" + std::to_string(getpid());
    }
    void TearDown() override {
        if (!session_.empty()) command("tmux kill-session -t " + session_ + " 2>/dev/null");
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    // Starts the program in a pane over `users`.
    void start(const std::vector<UserProfile>& users, const std::string& redirect = "") {
        const auto base = makeUserBase(users);
        std::ofstream(dir_ / "USERS.BBS", std::ios::binary) << base.users;
        std::ofstream(dir_ / "LASTREAD.BBS", std::ios::binary) << base.lastRead;
        std::ofstream(dir_ / "COMBINED.BBS", std::ios::binary) << base.combined;
        std::ofstream(dir_ / "CONFIG.RA", std::ios::binary) << makeConfig("");
        const std::string run =
            "cd " + dir_.string() +
            " && TZ=UTC NO_FAKE_STAT=1 ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0 strace "
            "-f -qq -o "
            "/dev/null -e trace=fsync"
            " -e inject=fsync:delay_enter=4000000:when=1 faketime -f @1990-11-06\\ 02:30:05 " +
            QUILLMETER_BINARY + " Ram3 Lnor20" + redirect + "; echo EXIT=$?; sleep 120";
        ASSERT_EQ(
            std::system(
                ("tmux new-session -d -s " + session_ + " -x 80 -y 25 '" + run + "'").c_str()),
            0);
    }
    // Waits until the pane shows `count` user lines.
    void feed(std::size_t count) {
        for (int i = 0; i < 100 && userLinesShown() < count; ++i)
            settle();
        ASSERT_EQ(userLinesShown(), count) << screen();
    }
    std::size_t userLinesShown() {
        const std::string text = screen(true);
        std::size_t lines = 0;
        for (std::size_t at = 0; (at = text.find("> User : ", at)) != std::string::npos; ++at)
            ++lines;
        return lines;
    }
    void finish() {
        for (int i = 0; i < 100 && screen().find("EXIT=") == std::string::npos; ++i)
            settle();
    }
    void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }
    // With `joined`, a line that ran past the right edge comes back whole.
    std::string screen(bool joined = false) {
        return command(std::string("tmux capture-pane -p -e ") + (joined ? "-J " : "") + "-t " +
                       session_);
    }

    fs::path dir_;
    std::string session_;
};

TEST_F(Terminal, UserLinesAlternateAndTheClosingScreenEndsInWhiteOnBlue) {
    start({user("Night Owl", "11-01-90", 20, 40, 8), user("Busy Poster", "11-01-90", 20, 10, 20),
           user("Esc\x1b[31mRed", "11-01-90", 20, 9, 3), user("Last One", "11-01-90", 20, 9, 3)});
    feed(4);
    const auto during = splitLines(screen());
    ASSERT_GE(during.size(), 8u);
    EXPECT_EQ(shown(during[2]),
              "                QUILLMETER - Call/ Message Ratio Checker - vers.: 1.2");
    EXPECT_EQ(shown(during[4]),
              "  > User : Night Owl                      - Niveau :    20 - Ratio :    5.00");
    EXPECT_NE(during[4].find("\x1b[36m"), std::string::npos) << during[4];  // cyan
    EXPECT_NE(during[5].find("\x1b[32m"), std::string::npos) << during[5];  // green
    // The ESC byte of a name is a glyph on the screen, and changes no colour.
    EXPECT_EQ(shown(during[6]),
              "  > User : Esc←[31mRed                    - Niveau :    20 - Ratio :    3.00");
    EXPECT_NE(during[6].find("\x1b[36m"), std::string::npos) << during[6];
    EXPECT_EQ(during[6].find("\x1b[31m"), std::string::npos) << during[6];
    EXPECT_NE(during[7].find("\x1b[32m"), std::string::npos) << during[7];

    finish();
    const auto after = splitLines(screen());
    ASSERT_GE(after.size(), 11u);
    EXPECT_EQ(shown(after[0]), "");
    EXPECT_EQ(shown(after[2]), "                        Thanks for using QUILLMETER ...");
    EXPECT_EQ(shown(after[4]), "                 Do not hesitate to send me your comments");
    EXPECT_EQ(shown(after[8]), "──┼──");
    EXPECT_EQ(after[8].rfind("\x1b[1m\x1b[37m\x1b[44m──┼──", 0), 0u) << after[8];
    // The program left the cursor on the second line below the cross. What the night did
    // follows, from the line after; the shell then wrote EXIT below it in its own colours.
    const auto joined = splitLines(screen(true));
    std::size_t cross = 0;
    while (cross < joined.size() && shown(joined[cross]) != "──┼──")
        ++cross;
    ASSERT_LT(cross + 5, joined.size()) << screen();
    EXPECT_EQ(shown(joined[cross + 1]) + shown(joined[cross + 2]), "");
    EXPECT_EQ(shown(joined[cross + 3])
                  .rfind("Done: 4 users read, 0 deleted (0 security level too low", 0),
              0u)
        << joined[cross + 3];
    EXPECT_EQ(shown(joined[cross + 4]).rfind("Kept: the user base as it was before this run in", 0),
              0u)
        << joined[cross + 4];
    const std::string& exit = joined[cross + 5];
    EXPECT_EQ(shown(exit), "EXIT=0");
    EXPECT_EQ(exit.find("\x1b[3"), exit.find("\x1b[39m")) << exit;
    EXPECT_EQ(exit.find("\x1b[4"), exit.find("\x1b[49m")) << exit;
    std::printf("%s", screen().c_str());
}

TEST_F(Terminal, RedirectedOutputGetsTheTextsAndTheScreenStillShowsTheUsers) {
    start({user("Night Owl", "11-01-90", 20, 40, 8), user("Busy Poster", "11-01-90", 20, 10, 20)},
          " >" + (fs::path("/tmp") / ("quill-out-" + std::to_string(getpid()))).string());
    feed(2);
    // Without their line breaks, which went to the file, the user lines follow one another.
    const std::string during = shown(screen(true));
    EXPECT_EQ(during.rfind("  > User : Night Owl                      - Niveau :    20 - Ratio :   "
                           " 5.00  > User : Busy",
                           0),
              0u)
        << during;
    finish();
    const std::string outFile = "/tmp/quill-out-" + std::to_string(getpid());
    // The file gets each user's line as text, and what the night did.
    EXPECT_EQ(readFile(outFile),
              "\n\n\t\tQUILLMETER - Call/ Message Ratio Checker - vers.: 1.2\n\n"
              "  > User : Night Owl                      - Niveau :    20 - Ratio :    5.00\n"
              "  > User : Busy Poster                    - Niveau :    20 - Ratio :    0.50\n"
              "\n\n\t\t        Thanks for using QUILLMETER ...    \n\n\t\t Do not hesitate to send "
              "me your comments\n\n\n\n\n\n"
              "\nDone: 2 users read, 0 deleted (0 security level too low, 0 too many days since "
              "the last call, 0 both), 2 levels changed, 0 users' flags changed; USERS.BBS, "
              "LASTREAD.BBS and COMBINED.BBS now hold 2 users\n"
              "Kept: the user base as it was before this run in USERS.BAK, LASTREAD.BAK and "
              "COMBINED.BAK, and 0 earlier in QUILLM.HIS\n");
    fs::remove(outFile);
    EXPECT_EQ(shown(splitLines(screen())[0]).rfind("──┼──", 0), 0u);
}

}  // namespace
}  // namespace quill
