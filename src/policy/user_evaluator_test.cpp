/*
 * Checks the policy end to end on built user entries: option strings become settings, an evaluator
 * fixed at 15 July 1990 decides on each entry, and a recorder turns the decision into text lines
 * in the order a run would use them. The tests compare those lines, the console data and the bytes
 * of the written record. They cover the level and ratio rules, inactivity with the no-kill bit,
 * exemption, and runs without level or flag options.
 */
#include "policy/user_evaluator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "support/user_base_builder.h"
#include "userbase/records.h"

namespace quill {
namespace {

using testing::makeEntry;
using testing::UserProfile;

// What the run makes of one evaluation, one line per part, in the order it takes them: the
// deletion lines of the log, the bulletin row, the entry written, the user's log line.
struct Recorder {
    // The evaluator changes `entry` in place, so the copy stored in `written` holds the new level
    // and flags. A deleted user gets at most the two deletion lines, both if both reasons apply,
    // and leaves nothing in `shown` or `written`. An exempt user is missing from `shown` but is
    // still written and logged.
    void evaluate(const UserEvaluator& evaluator, UserEntry& entry, bool log) {
        const std::string name(entry.user.name().view());
        last = evaluator.evaluate(entry.user);
        const UserDecision& d = last;
        if (log && d.devalidated) calls.push_back("devalidated " + name);
        if (log && d.inactive) calls.push_back("inactive " + name);
        if (d.deleted()) return;
        if (d.shown()) shown.push_back(name);
        char figures[64];
        if (d.row == UserDecision::Row::kNoMessage) calls.push_back("no-message " + name);
        if (d.row == UserDecision::Row::kBar) {
            // Nine significant digits tell any two single-precision values apart, so a bar of
            // 20.9999981 could not pass for 21.
            std::snprintf(figures, sizeof figures, " %.9g %d", static_cast<double>(d.scaledRatio),
                          d.limitColumn);
            calls.push_back("bar " + name + figures);
        }
        written.push_back(entry);
        calls.push_back("entry");
        std::snprintf(figures, sizeof figures, " %d %.2f", d.level, static_cast<double>(d.ratio));
        if (log) calls.push_back("kept " + name + figures);
    }

    UserDecision last;
    std::vector<std::string> calls, shown;
    std::vector<UserEntry> written;
};

// The fields stand in the order day, month, year: 15 July 90.
const ShortDate kToday{15, 7, 90};

// The ratio limit is 3; the degraded, normal and bonus levels are 10, 20 and 50; D4 is the normal
// flag and C5 the degraded one. More than 30 idle days, or a level of 5 or less other than 0,
// deletes the user, and the log is on.
RunSettings typicalSettings() {
    RunSettings s = parseOptions(
        {"Ram3", "Llow10", "Lnor20", "Lvip50", "FnorD4", "FlowC5", "Del30", "Kil5", "Log"});
    applyDefaults(s);
    return s;
}

// Each flag letter has its own byte, and digit n is bit n - 1: C5 is 0x10 in the third byte, D4 is
// 0x08 in the fourth.
constexpr std::size_t kSetC = kFlagsOffset + 2;
constexpr std::size_t kSetD = kFlagsOffset + 3;

// The cases sit on the edges of the rules. A ratio of exactly 3.00 is within the limit yet gets a
// bar, because bars start above 3 - 1; a ratio of 2.00 gets none. Thirty calls for 40 messages
// earn the bonus level 50, but 3 calls for 4 do not, as the calls must exceed the limit too. Level
// 0 is kept although it is below 5, while -1 is deleted.
TEST(UserEvaluator, TypicalPolicyCases) {
    struct Case {
        UserProfile user;
        std::string consoleLine;  // empty: none; else the level read and the ratio it shows
        int level;                // after the evaluation
        std::vector<std::string> calls;
        bool c5 = false, d4 = false;
    };
    // The last call is five days before kToday, well within the 30 allowed, so inactivity never
    // decides one of these cases.
    auto user = [](int calls, int messages, int level) {
        UserProfile u;
        u.name = "Night Owl";
        u.lastCall = "07-10-90";
        u.calls = calls;
        u.messages = messages;
        u.level = level;
        return u;
    };
    const char* const owl = "Night Owl, Niveau ";
    // Twelve calls without a message and 1000 calls with one both show 1000.00; only the message
    // count separates the no-message row from the bar. Level 100 comes down to 20 even within the
    // limit, because the normal level replaces whatever was read.
    const Case cases[] = {
        {user(40, 8, 20),
         std::string(owl) + "20, Ratio 5.00",
         10,
         {"bar Night Owl 25 15", "entry", "kept Night Owl 10 5.00"},
         true,
         false},
        {user(30, 40, 20),
         std::string(owl) + "20, Ratio 0.75",
         50,
         {"entry", "kept Night Owl 50 0.75"},
         false,
         true},
        {user(3, 4, 20),
         std::string(owl) + "20, Ratio 0.75",
         20,
         {"entry", "kept Night Owl 20 0.75"},
         false,
         true},
        {user(9, 3, 20),
         std::string(owl) + "20, Ratio 3.00",
         20,
         {"bar Night Owl 15 15", "entry", "kept Night Owl 20 3.00"},
         false,
         true},
        {user(2, 1, 20),
         std::string(owl) + "20, Ratio 2.00",
         20,
         {"entry", "kept Night Owl 20 2.00"},
         false,
         true},
        {user(12, 0, 20),
         std::string(owl) + "20, Ratio 1000.00",
         10,
         {"no-message Night Owl", "entry", "kept Night Owl 10 1000.00"},
         true,
         false},
        {user(1000, 1, 20),
         std::string(owl) + "20, Ratio 1000.00",
         10,
         {"bar Night Owl 5000 15", "entry", "kept Night Owl 10 1000.00"},
         true,
         false},
        // The single-precision ratio 4.19999981 times 5 rounds to 21.
        {user(21, 5, 20),
         std::string(owl) + "20, Ratio 4.20",
         10,
         {"bar Night Owl 21 15", "entry", "kept Night Owl 10 4.20"},
         true,
         false},
        {user(6, 3, 100),
         std::string(owl) + "100, Ratio 2.00",
         20,
         {"entry", "kept Night Owl 20 2.00"},
         false,
         true},
        {user(40, 8, 8),
         std::string(owl) + "8, Ratio 5.00",
         8,
         {"bar Night Owl 25 15", "entry", "kept Night Owl 8 5.00"},
         true,
         false},
        {user(40, 8, 5), "", 5, {"devalidated Night Owl"}},
        {user(40, 8, -1), "", -1, {"devalidated Night Owl"}},
        {user(40, 8, 0),
         std::string(owl) + "0, Ratio 5.00",
         0,
         {"bar Night Owl 25 15", "entry", "kept Night Owl 0 5.00"},
         true,
         false},
    };
    for (const Case& c : cases) {
        const std::string label = std::to_string(c.user.calls) + " calls " +
                                  std::to_string(c.user.messages) + " messages level " +
                                  std::to_string(c.user.level);
        // The evaluator keeps a reference to the settings, so they are declared before it and live
        // as long.
        RunSettings settings = typicalSettings();
        Recorder recorder;
        const UserEvaluator evaluator(settings, kToday);
        const UserEntry original = makeEntry(c.user);
        UserEntry entry = original;
        recorder.evaluate(evaluator, entry, settings.writeLog);

        EXPECT_EQ(recorder.calls, c.calls) << label;
        char shown[96] = "";
        // The console line carries the level as read: the first case shows 20 although its entry
        // is written with 10.
        if (recorder.last.shown())
            std::snprintf(shown, sizeof shown, "Night Owl, Niveau %d, Ratio %.2f",
                          recorder.last.levelRead, static_cast<double>(recorder.last.ratio));
        EXPECT_EQ(shown, c.consoleLine) << label;
        // A deleted user has no written entry, so the checks on the record end here.
        if (recorder.written.empty()) continue;
        const UserEntry& w = recorder.written[0];
        EXPECT_EQ(w.user.level(), c.level) << label;
        EXPECT_EQ((w.user.bytes[kSetC] & 0x10) != 0, c.c5) << label;
        EXPECT_EQ((w.user.bytes[kSetD] & 0x08) != 0, c.d4) << label;
        // Outside the two level bytes and the two ratio flag bits, the record must come through
        // bit for bit. The masks hide only 0x10 in set C and 0x08 in set D, so a change to a
        // neighbouring flag in the same byte still fails.
        for (std::size_t i = 0; i < kUserRecordSize; ++i) {
            if (i == kLevelOffset || i == kLevelOffset + 1) continue;
            const unsigned char mask = i == kSetC ? 0x10 : i == kSetD ? 0x08 : 0;
            EXPECT_EQ(w.user.bytes[i] & ~mask, original.user.bytes[i] & ~mask)
                << label << " byte " << i;
        }
        EXPECT_EQ(w.lastRead, original.lastRead) << label;
        EXPECT_EQ(w.combined, original.combined) << label;
    }
}

// Idle days come from the approximate day count, not the calendar. For 15 July the sum truncates
// to 33101, for 16 June to 33071 and for 15 June to 33070, which gives 30 and 31 days; only the
// second is above the limit of 30.
TEST(UserEvaluator, InactivityCountsDaysAndSparesTheNoKillBit) {
    struct Case {
        const char* lastCall;
        std::uint8_t attribute;
        int level;
        std::vector<std::string> calls;
    };
    // Attribute 0x10 is the no-kill bit alone and 0xEF is every bit but that one, so no other bit
    // may spare a user. The bit guards against inactivity only: at level 3 the user is still
    // deleted. The call of 12-31-99 counts as -3456 days, which is below any positive limit.
    const Case cases[] = {
        {"06-16-90", 0, 20, {"bar Night Owl 25 15", "entry", "kept Night Owl 10 5.00"}},  // 30 days
        {"06-15-90", 0, 20, {"inactive Night Owl"}},                                      // 31 days
        {"06-15-90", 0x10, 20, {"bar Night Owl 25 15", "entry", "kept Night Owl 10 5.00"}},
        {"06-15-90", 0xFF, 20, {"bar Night Owl 25 15", "entry", "kept Night Owl 10 5.00"}},
        {"06-15-90", 0xEF, 20, {"inactive Night Owl"}},
        {"06-15-90", 0x10, 3, {"devalidated Night Owl"}},
        {"06-15-90", 0, 3, {"devalidated Night Owl", "inactive Night Owl"}},
        {"12-31-99", 0, 20, {"bar Night Owl 25 15", "entry", "kept Night Owl 10 5.00"}},  // future
        {"12-31-89", 0, 20, {"inactive Night Owl"}},
    };
    for (const Case& c : cases) {
        RunSettings settings = typicalSettings();
        Recorder recorder;
        const UserEvaluator evaluator(settings, kToday);
        UserProfile u;
        u.lastCall = c.lastCall;
        u.attribute = c.attribute;
        u.level = c.level;
        UserEntry entry = makeEntry(u);
        recorder.evaluate(evaluator, entry, settings.writeLog);
        EXPECT_EQ(recorder.calls, c.calls) << c.lastCall << " attribute " << int(c.attribute);
    }
}

TEST(UserEvaluator, ExemptUsersAreKeptAsTheyAreAndNotShown) {
    RunSettings settings = typicalSettings();
    Recorder recorder;
    // One evaluator serves all four users, whose last-call texts are equal, so an age it remembers
    // from the first must suit the later ones.
    const UserEvaluator evaluator(settings, kToday);
    UserProfile first, exempt, deleted, fourth;
    first.name = "First";
    first.lastCall = exempt.lastCall = deleted.lastCall = fourth.lastCall = "07-10-90";
    exempt.name = "Exempt";
    exempt.flags[0] = 0x01;  // A1
    // Level 77 is none of the levels the settings can assign, and the ratio of 5.00 is above the
    // limit. Without the exemption the user would drop to 10, so an unchanged record proves that
    // the rules were skipped.
    exempt.level = 77;
    deleted.name = "Deleted";
    deleted.level = 2;
    fourth.name = "Fourth";
    for (const UserProfile* u : {&first, &exempt, &deleted, &fourth}) {
        UserEntry e = makeEntry(*u);
        recorder.evaluate(evaluator, e, settings.writeLog);
    }
    EXPECT_EQ(recorder.shown, (std::vector<std::string>{"First", "Fourth"}));
    // The exempt user is written unchanged and logged with its own level.
    ASSERT_EQ(recorder.written.size(), 3u);
    EXPECT_EQ(recorder.written[1].user.bytes, makeEntry(exempt).user.bytes);
    EXPECT_NE(std::find(recorder.calls.begin(), recorder.calls.end(), "kept Exempt 77 5.00"),
              recorder.calls.end());
    EXPECT_NE(std::find(recorder.calls.begin(), recorder.calls.end(), "devalidated Deleted"),
              recorder.calls.end());
}

// The first half runs with a ratio limit only: the bar is still reported, but no byte of the
// record may change. The second half gives the normal and the degraded flag the same bit.
TEST(UserEvaluator, WithoutLevelOrFlagOptionsNothingChangesAndOneFlagNamedTwiceEndsOff) {
    RunSettings plain = parseOptions({"Ram3"});
    applyDefaults(plain);
    Recorder recorder;
    const UserEvaluator evaluator(plain, kToday);
    UserProfile u;
    u.lastCall = "07-10-90";
    // The zero first byte keeps the user from being exempt. The bits of C5 and D4 start on, so an
    // unwanted clearing would show, and the second half can prove that C5 is really switched off.
    u.flags = {0x00, 0xFF, 0x10, 0x08};
    const UserEntry original = makeEntry(u);
    UserEntry e = original;
    recorder.evaluate(evaluator, e, plain.writeLog);
    ASSERT_EQ(recorder.written.size(), 1u);
    EXPECT_EQ(recorder.written[0].user.bytes, original.user.bytes);
    EXPECT_EQ(recorder.calls,
              (std::vector<std::string>{"bar Night Owl 25 15", "entry"}));  // no Log

    RunSettings same = parseOptions({"FnorC5", "FlowC5"});
    applyDefaults(same);
    Recorder twice;
    const UserEvaluator sameFlag(same, kToday);
    // Within the limit the shared bit is cleared as the degraded flag, above it as the normal
    // flag, so each branch is tried once.
    for (int calls : {1, 400}) {  // within and above the limit of 10
        u.calls = calls;
        UserEntry entry = makeEntry(u);
        twice.evaluate(sameFlag, entry, same.writeLog);
    }
    ASSERT_EQ(twice.written.size(), 2u);
    for (const UserEntry& w : twice.written)
        EXPECT_EQ(w.user.bytes[kSetC] & 0x10, 0);
}

}  // namespace
}  // namespace quill
