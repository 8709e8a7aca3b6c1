/*
 * Checks the policy options from the number readers up to the notes shown to the operator. Tables
 * of words go through parseOptions and then applyDefaults, in that order, and the outcome is
 * compared field by field or handed to optionNotes for its text. The two 16-bit readers are tested
 * side by side because they part only beyond the range: one keeps the low bits, the other stops at
 * the bound.
 */
#include "options/run_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/testing/screen_console.h"
#include "text/decimal.h"

namespace quill {
namespace {

// The settings expected after defaults when no option is recognised, so a row need state only what
// its words change. The levels stay 0 because their defaults wait for a level option.
struct Expected {
    int ratioLimit = 10, degradedLevel = 0, normalLevel = 0, bonusLevel = 0, devalidationLevel = 0,
        idleDaysLimit = 1000;
    bool writeLog = false, levelsGiven = false, flagsGiven = false;
    FlagRef normalFlag{}, degradedFlag{}, exemptFlag{0, 0x01, 0};
};

// Uses EXPECT throughout, so one run shows every field that differs, not just the first.
void expectSettings(const RunSettings& s, const Expected& e, const std::string& label) {
    EXPECT_EQ(s.ratioLimit, e.ratioLimit) << label;
    EXPECT_EQ(s.degradedLevel, e.degradedLevel) << label;
    EXPECT_EQ(s.normalLevel, e.normalLevel) << label;
    EXPECT_EQ(s.bonusLevel, e.bonusLevel) << label;
    EXPECT_EQ(s.devalidationLevel, e.devalidationLevel) << label;
    EXPECT_EQ(s.idleDaysLimit, e.idleDaysLimit) << label;
    EXPECT_EQ(s.writeLog, e.writeLog) << label;
    EXPECT_EQ(s.levelsGiven, e.levelsGiven) << label;
    EXPECT_EQ(s.flagsGiven, e.flagsGiven) << label;
    // FlagRef has no comparison of its own, so its three fields are compared here, and the keyword
    // added to the label tells which flag failed.
    EXPECT_TRUE(s.normalFlag.index == e.normalFlag.index &&
                s.normalFlag.mask == e.normalFlag.mask &&
                s.normalFlag.bitNumber == e.normalFlag.bitNumber)
        << label << " Fnor";
    EXPECT_TRUE(s.degradedFlag.index == e.degradedFlag.index &&
                s.degradedFlag.mask == e.degradedFlag.mask &&
                s.degradedFlag.bitNumber == e.degradedFlag.bitNumber)
        << label << " Flow";
    EXPECT_TRUE(s.exemptFlag.index == e.exemptFlag.index &&
                s.exemptFlag.mask == e.exemptFlag.mask &&
                s.exemptFlag.bitNumber == e.exemptFlag.bitNumber)
        << label << " Fvip";
}

TEST(ParseOptions, Cases) {
    // Starts from the plain Expected and applies the row's change. Several assignments in one
    // lambda are chained with commas.
    auto with = [](auto change) {
        Expected e;
        change(e);
        return e;
    };
    // The table below holds views into these two strings, so they must stay alive and unchanged as
    // long as it is used.
    const std::string fits = "Ram" + std::string(53, '0') + "7";  // 57 characters
    // 58 characters: the final 7 is cut off, only zeros are read, and the limit falls back to its
    // default of 10.
    const std::string tooLong = "Ram" + std::string(54, '0') + "7";
    struct Case {
        std::vector<std::string_view> arguments;
        Expected expected;
    };
    const Case cases[] = {
        {{"/?"}, Expected{}},
        {{"ram7"}, with([](Expected& e) { e.ratioLimit = 7; })},
        {{"RAM7"}, with([](Expected& e) { e.ratioLimit = 7; })},
        {{"Ram7"}, with([](Expected& e) { e.ratioLimit = 7; })},
        {{"Lnor25"}, with([](Expected& e) {
             // One level option brings in the defaults of the other two.
             e.levelsGiven = true, e.normalLevel = 25, e.degradedLevel = 15, e.bonusLevel = 50;
         })},
        {{"FnorD4"}, with([](Expected& e) {
             // D is the fourth set, so index 3; flag 4 is bit number 3, and 1 << 3 is 0x08.
             e.flagsGiven = true, e.normalFlag = {3, 0x08, 3};
         })},
        {{"flowc5"}, with([](Expected& e) {
             // Set C gives index 2, and flag 5 gives bit number 4 with mask 0x10.
             e.flagsGiven = true, e.degradedFlag = {2, 0x10, 4};
         })},
        {{"Fnora1"}, with([](Expected& e) {
             e.flagsGiven = true, e.normalFlag = {0, 0x01, 0};
         })},
        {{"FnorD0"}, with([](Expected& e) {
             // The set letter is valid, so the index stays 3; 0 less one is -1, and the empty mask
             // is what makes the flag name nothing.
             e.flagsGiven = true, e.normalFlag = {3, 0, -1};
         })},
        {{"FnorD9"}, with([](Expected& e) {
             e.flagsGiven = true, e.normalFlag = {3, 0, 8};
         })},
        {{"FnorD100"}, with([](Expected& e) {
             e.flagsGiven = true, e.normalFlag = {3, 0, 99};
         })},
        {{"FnorD-3"}, with([](Expected& e) {
             e.flagsGiven = true, e.normalFlag = {3, 0, -4};
         })},
        {{"FvipB3"}, with([](Expected& e) {
             // Only the exempt flag changes: flagsGiven stays false, as Fvip does not count as a
             // flag option there.
             e.exemptFlag = {1, 0x04, 2};
         })},
        {{"Del-5"}, with([](Expected& e) { e.idleDaysLimit = -5; })},
        {{"Ram3", "Ram5"}, with([](Expected& e) { e.ratioLimit = 3; })},
        {{"Ram5", "Ram3"}, with([](Expected& e) { e.ratioLimit = 5; })},
        {{"Kil0"}, Expected{}},
        {{"Kill5"}, Expected{}},
        {{"Ram", "3"}, Expected{}},
        {{"Ramx"}, Expected{}},
        {{"Ram0"}, Expected{}},
        // Numbers beyond the 16-bit range are held at its bounds, never wrapped.
        {{"Del70000"}, with([](Expected& e) { e.idleDaysLimit = 32767; })},
        {{"Del40000"}, with([](Expected& e) { e.idleDaysLimit = 32767; })},
        {{"Del99999"}, with([](Expected& e) { e.idleDaysLimit = 32767; })},
        {{"Kil-40000"}, with([](Expected& e) { e.devalidationLevel = -32768; })},
        {{"Lnor40000"}, with([](Expected& e) {
             e.levelsGiven = true, e.normalLevel = 32767, e.degradedLevel = 15, e.bonusLevel = 50;
         })},
        {{"FnorD65537"}, with([](Expected& e) {
             // 65537 is held at 32767, and less one that is 32766. Wrapped to 16 bits it would be
             // 1 and would wrongly name flag D1.
             e.flagsGiven = true, e.normalFlag = {3, 0, 32766};
         })},
        {{"Del90days"}, with([](Expected& e) { e.idleDaysLimit = 90; })},
        {{"Delete90"}, Expected{}},
        {{"logfile"}, with([](Expected& e) { e.writeLog = true; })},
        {{"Ram 3"},
         with([](Expected& e) { e.ratioLimit = 3; })},  // leading blanks of a number are skipped
        {{"Ram+4"}, with([](Expected& e) { e.ratioLimit = 4; })},
        {{"Kil5", "Log", "Llow10"}, with([](Expected& e) {
             // Llow10 counts as a level option, so the two levels not given take 20 and 50, while
             // Kil and Log play no part in that.
             e.devalidationLevel = 5, e.writeLog = true, e.levelsGiven = true, e.degradedLevel = 10,
             e.normalLevel = 20, e.bonusLevel = 50;
         })},
        // Flag sets beyond D would name the counters after the flag bytes: no flag at all.
        {{"FnorE1"}, with([](Expected& e) { e.flagsGiven = true; })},
        {{"Flow"}, with([](Expected& e) { e.flagsGiven = true; })},
        {{"Flow?5"}, with([](Expected& e) { e.flagsGiven = true; })},
        {{"FvipH1"}, with([](Expected& e) {
             // H lies beyond the flag sets, so an empty flag replaces the initial one and its mask
             // 0x01 is gone.
             e.exemptFlag = {0, 0, 0};
         })},
        {{"Fvip"}, with([](Expected& e) {
             e.exemptFlag = {0, 0, 0};
         })},
        {{"FvipA0"}, with([](Expected& e) {
             // With a valid set letter the number is still recorded less one, hence -1, while the
             // mask stays 0.
             e.exemptFlag = {0, 0, -1};
         })},
        {{"FvipA9"}, with([](Expected& e) {
             e.exemptFlag = {0, 0, 8};
         })},
        // Only the first 57 characters of an argument are looked at.
        {{fits}, with([](Expected& e) { e.ratioLimit = 7; })},
        {{tooLong}, Expected{}},
    };
    for (const Case& c : cases) {
        std::string label;
        // Cut to 20 characters, so the rows of zeros do not flood the message.
        for (auto a : c.arguments)
            label += std::string(a.substr(0, 20)) + " ";
        RunSettings s = parseOptions(c.arguments);
        // Without this step an option that was not given would still be 0, and rows expecting the
        // limits 10 and 1000 would fail.
        applyDefaults(s);
        expectSettings(s, c.expected, label);
    }
}

TEST(ParseOptions, ZeroLevelsComeBackAsDefaultsOnlyWithALevelOption) {
    // Lvip0 sets levelsGiven although its value is 0, and that is what lets the default of 50 in.
    RunSettings s = parseOptions({"Lvip0"});
    applyDefaults(s);
    EXPECT_EQ(s.bonusLevel, 50);
    // x matches no keyword, so levelsGiven stays false and the level keeps its 0.
    RunSettings none = parseOptions({"x"});
    applyDefaults(none);
    EXPECT_EQ(none.bonusLevel, 0);
}

// 65535 is 0xFFFF, which as a signed 16-bit number is -1. A second sign ends the reading before
// any digit, so --1 gives 0.
TEST(DecimalValue16, ReadsLikeTheCLibraryAndKeepsTheLow16Bits) {
    EXPECT_EQ(decimalValue16(" \t\n+12x"), 12);
    EXPECT_EQ(decimalValue16("-0012"), -12);
    EXPECT_EQ(decimalValue16("--1"), 0);
    EXPECT_EQ(decimalValue16("65535"), -1);
    EXPECT_EQ(decimalValue16("-32768"), -32768);
    EXPECT_EQ(decimalValue16("99999999999999999999"), -1);  // 0x...FFFF
}

TEST(OptionValue16, ReadsTheSameWayButHoldsAValueBeyondTheRangeAtItsBound) {
    // The values on both sides of each bound are here: 32767 and 32768 both give 32767, and -32768
    // and -32769 both give -32768. The long row of zeros shows that the size of the number counts,
    // not how many digits it has.
    const std::pair<const char*, int> cases[] = {
        {" \t+12x", 12},
        {"-0012", -12},
        {"--1", 0},
        {"", 0},
        {"32767", 32767},
        {"32768", 32767},
        {"40000", 32767},
        {"65537", 32767},
        {"70000", 32767},
        {"99999999999999999999", 32767},
        {"-5", -5},
        {"-32768", -32768},
        {"-32769", -32768},
        {"-40000", -32768},
        {"-99999999999", -32768},
        {"000000000000000030", 30},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(optionValue16(text), value) << text;
}

}  // namespace
}  // namespace quill

namespace quill {
namespace {

TEST(OptionNotes, SayHowEachSurprisingWordWasRead) {
    struct Case {
        std::vector<std::string_view> arguments;
        // One line for each word worth a remark, in the order of the words; empty when everything
        // was read as written.
        std::vector<std::string> notes;
    };
    // In Dell30 Del30 the leftmost word wins although its value, l30, has no number: Del becomes
    // 0, then 1000 by default, and Del30 is reported as ignored. In Ram0 Del0 Kil0 the last word
    // draws no note, because 0 is the value Kil really has.
    const Case cases[] = {
        {{"Ram3", "Llow10", "Lnor20", "Lvip50", "FnorD4", "FlowC5", "Del30", "Kil5", "Log"}, {}},
        {{"Kill5"}, {"Kill5: read as Kil with no number, so Kil is 0"}},
        {{"Dell30", "Del30"},
         {"Dell30: read as Del with no number, so Del is 1000",
          "Del30: ignored, as Dell30 before it sets Del"}},
        {{"Rma3"}, {"Rma3: no such option, ignored"}},
        {{"Ram0", "Del0", "Kil0"},
         {"Ram0: 0 means the default, so Ram is 10", "Del0: 0 means the default, so Del is 1000"}},
        {{"Ram3.5", "Del90days", "logfile"},
         {"Ram3.5: read as Ram 3", "Del90days: read as Del 90", "logfile: read as Log"}},
        {{"Del99999"}, {"Del99999: beyond -32768 to 32767, so Del is 32767"}},
        {{"Lnor0"}, {"Lnor0: 0 means the default, so Lnor is 20"}},
        {{"FnorE4", "FlowD9", "FvipH1", "Fnor"},
         {"FnorE4: set E has no flag byte, so Fnor changes no flag",
          "FlowD9: flag number 9 is not 1 to 8, so Flow changes no flag",
          "FvipH1: set H has no flag byte, so no user is exempt",
          "Fnor: ignored, as FnorE4 before it sets Fnor"}},
        {{"Flow", "FvipC"},
         {"Flow: no set letter, so Flow changes no flag",
          "FvipC: no flag number, so no user is exempt"}},
        {{"--dry-run", "/x", "Ram3"}, {}},  // switches are no options
    };
    for (const Case& c : cases) {
        // The notes quote the values in force, so the settings must come from the same words and
        // have their defaults applied.
        RunSettings applied = parseOptions(c.arguments);
        applyDefaults(applied);
        // Naming the row by its first word requires every row to have at least one.
        EXPECT_EQ(optionNotes(c.arguments, applied), c.notes) << c.arguments[0];
    }
}

}  // namespace
}  // namespace quill
