/*
 * Pins how parseInvocation reads a command line: the mode it picks, whether the run is dry, what
 * it refuses and which words it hands on as policy. Each test runs a table of rows through one
 * loop and attaches the row's words or expected text to every check, so a broken row can be found
 * from the failure alone. Two rules of precedence run through the tables: help and version win
 * over the other modes and over a refused word, and the first refused word alone supplies the
 * refusal.
 */
#include "options/invocation.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace quill {
namespace {

// The words of a case, for its failure messages.
std::string labelOf(const std::vector<std::string_view>& arguments) {
    // Every word is followed by a blank, the last one too; the text is only shown on failure,
    // never compared.
    std::string label;
    for (std::string_view a : arguments)
        label += std::string(a) + " ";
    return label;
}

TEST(ParseInvocation, ModeWordsAnywhereInAnyCase) {
    struct Case {
        std::vector<std::string_view> arguments;
        Mode mode;
        bool dryRun;
    };
    // With no mode word the mode is kMaintain, so both Ram3 Del30 and a lone --dry-run expect it.
    // The dry flag is kept apart from the mode: --dry-run --restore gives kRestore with true, not
    // a mode of its own.
    const Case cases[] = {
        {{"Ram3", "Del30"}, Mode::kMaintain, false},
        {{"--help"}, Mode::kHelp, false},
        {{"Ram3", "-H"}, Mode::kHelp, false},
        {{"-?"}, Mode::kHelp, false},
        {{"/?"}, Mode::kHelp, false},
        {{"/H", "--restore"}, Mode::kHelp, false},
        {{"--restore", "--HELP"}, Mode::kHelp, false},  // help wins over a mode word
        {{"--Version"}, Mode::kVersion, false},
        {{"--version", "--help"}, Mode::kVersion, false},  // the first help or version word
        {{"--help", "--version"}, Mode::kHelp, false},
        {{"--dry-run"}, Mode::kMaintain, true},
        {{"Ram3", "--DRY-RUN", "Del5"}, Mode::kMaintain, true},
        {{"--restore"}, Mode::kRestore, false},
        {{"--dry-run", "--restore"}, Mode::kRestore, true},
        {{"?"}, Mode::kHelp, false},
        {{"Ram3", "Pass"}, Mode::kMaintain, false},  // an unknown word is still ignored
        // A listing changes nothing: it wins over every mode that would, not over help.
        {{"--LIST"}, Mode::kList, false},
        {{"--restore=2026-12-18", "--list", "--keep=2", "Ram3"}, Mode::kList, false},
        {{"--dry-run", "--List"}, Mode::kList, true},
        {{"--list", "--help"}, Mode::kHelp, false},
        {{"--list", "--version"}, Mode::kVersion, false},
    };
    for (const Case& c : cases) {
        const std::string label = labelOf(c.arguments);
        const Invocation got = parseInvocation(c.arguments);
        EXPECT_EQ(got.mode, c.mode) << label;
        EXPECT_EQ(got.dryRun, c.dryRun) << label;
        // An empty refusal marks an accepted line. It is checked in every row, so a word such as
        // Pass must be passed over without being taken for a mistyped switch.
        EXPECT_EQ(got.refusal, "") << label;
    }
}

// A leading dash or slash makes a word a switch even when a policy keyword follows it: /Del30 is
// refused, not read as Del 30.
TEST(ParseInvocation, AnyOtherWordOfASwitchsShapeIsUnknown) {
    struct Case {
        std::vector<std::string_view> arguments;
        // The first unknown word of the row, in the case it was typed: -n for Ram3 -n -v, with
        // nothing said of -v.
        const char* unknown;
    };
    const Case cases[] = {
        {{"--dryrun", "Ram3"}, "--dryrun"},
        {{"Ram3", "-n", "-v"}, "-n"},
        {{"--restor"}, "--restor"},
        {{"/Del30"}, "/Del30"},
        {{"-"}, "-"},
        {{"--helpme", "-help", "/?x"}, "--helpme"},
        {{"--DRY-RUN", "/X"}, "/X"},
    };
    for (const Case& c : cases) {
        const Invocation got = parseInvocation(c.arguments);
        // The leading std::string is what lets + join the parts, since two plain character
        // pointers cannot be added.
        EXPECT_EQ(got.refusal, std::string("unknown switch ") + c.unknown + " " + kSwitchList)
            << c.unknown;
        // A refusal leaves the mode at kMaintain, so the mode alone does not tell a refused line
        // from a good one; the refusal has to be looked at as well.
        EXPECT_EQ(got.mode, Mode::kMaintain) << c.unknown;
    }
    // A help or version word still wins.
    EXPECT_EQ(parseInvocation({"--dryrun", "--help"}).mode, Mode::kHelp);
    // The unknown word stands first here, so version must be found even after a refusal has
    // already arisen.
    EXPECT_EQ(parseInvocation({"-x", "--version"}).mode, Mode::kVersion);
}

// A switch's name typed without its dashes would run the nightly job in the place of what was
// meant: it is refused, the word as typed and the switch suggested.
TEST(ParseInvocation, ASwitchNameWithoutItsDashesIsRefused) {
    const struct {
        std::vector<std::string_view> arguments;
        const char* refusal;
    } cases[] = {
        {{"restore"}, "restore is no policy word; did you mean --restore?"},
        {{"Ram3", "HELP"}, "HELP is no policy word; did you mean --help?"},
        {{"Dryrun", "Ram3"}, "Dryrun is no policy word; did you mean --dry-run?"},
        {{"dry-run"}, "dry-run is no policy word; did you mean --dry-run?"},
        {{"keep=3"}, "keep=3 is no policy word; did you mean --keep=3?"},
        {{"list"}, "list is no policy word; did you mean --list?"},
        // A value typed is kept only where the switch takes one.
        {{"restore=2027-01-05"},
         "restore=2027-01-05 is no policy word; did you mean --restore=2027-01-05?"},
        {{"dryrun=1"}, "dryrun=1 is no policy word; did you mean --dry-run?"},
        {{"List=all"}, "List=all is no policy word; did you mean --list?"},
        {{"--list", "list"}, "list is no policy word; did you mean --list?"},
        {{"version", "restore"}, "version is no policy word; did you mean --version?"},
        {{"--restore", "restore"}, "restore is no policy word; did you mean --restore?"},
        // The first refused word decides.
        {{"--bad", "help"}, "unknown switch --bad"},
    };
    for (const auto& c : cases) {
        const Invocation got = parseInvocation(c.arguments);
        // The table holds only the part of the message that differs; the list of switches ends
        // each one.
        EXPECT_EQ(got.refusal, std::string(c.refusal) + " " + kSwitchList) << c.refusal;
        // HELP without dashes must earn a suggestion, not switch the help mode on.
        EXPECT_NE(got.mode, Mode::kHelp) << c.refusal;
    }
    EXPECT_EQ(parseInvocation({"restore", "--help"}).mode, Mode::kHelp);  // help still wins
    // Only a whole switch name is refused; restorex merely begins with one.
    EXPECT_EQ(parseInvocation({"restorex"}).refusal, "");  // any other word is ignored
}

TEST(ParseInvocation, KeepAndRestoreTakeTheirValuesAndLeaveThePolicyTheRest) {
    struct Case {
        std::vector<std::string_view> arguments;
        // 7 is what a row expects when no count was given or the one given was refused.
        std::size_t keep;
        const char* target;
        std::vector<std::string_view> policy;
        std::string refusal;
    };
    // The same text serves a missing value, a negative one, one above 999 and one that is no
    // number.
    const char* const keepRefused = "--keep needs a number of generations from 0 to 999";
    // Builds the refusal from the words as typed, case included. For a value given as a separate
    // word, the switch and the value are joined by a blank, as in --restore 20270431.
    auto noDate = [](const char* typed) {
        return std::string(typed) +
               " names no date; give a date such as 2027-01-05 or a folder of QUILLM.HIS such "
               "as 20270105.2";
    };
    // The two switches treat a following word differently. --keep takes Ram3 as its value, refuses
    // it and leaves the policy empty, while --restore leaves Ram3 to the policy and stays without
    // a target. Of the folder suffixes, .2 and .999 pass, but .1, .1000 and .02 do not.
    const Case cases[] = {
        {{"Ram3", "Del30"}, 7, "", {"Ram3", "Del30"}, ""},
        {{"--keep=2", "Ram3"}, 2, "", {"Ram3"}, ""},
        {{"--KEEP", "0", "Ram3"}, 0, "", {"Ram3"}, ""},
        {{"--keep=999"}, 999, "", {}, ""},
        {{"--keep=1000"}, 7, "", {}, keepRefused},
        {{"--keep=-1"}, 7, "", {}, keepRefused},
        {{"--keep"}, 7, "", {}, keepRefused},
        {{"--keep", "Ram3"}, 7, "", {}, keepRefused},
        {{"--restore=2026-12-18"}, 7, "2026-12-18", {}, ""},
        {{"--restore", "20261218.2"}, 7, "20261218.2", {}, ""},
        {{"--restore", "Ram3"}, 7, "", {"Ram3"}, ""},  // no date: a word of the policy
        {{"--restore=2028-02-29"}, 7, "2028-02-29", {}, ""},
        {{"--restore=20261218.999"}, 7, "20261218.999", {}, ""},
        // No day of the calendar, no folder of QUILLM.HIS: refused, never searched for.
        {{"--restore=2026-13-18"}, 7, "", {}, noDate("--restore=2026-13-18")},
        {{"--Restore=2027-02-31"}, 7, "", {}, noDate("--Restore=2027-02-31")},
        {{"--restore=2027-02-29"}, 7, "", {}, noDate("--restore=2027-02-29")},
        {{"--restore=99999999"}, 7, "", {}, noDate("--restore=99999999")},
        {{"--restore", "20270431"}, 7, "", {}, noDate("--restore 20270431")},
        {{"--restore=20261218.1"}, 7, "", {}, noDate("--restore=20261218.1")},
        {{"--restore=20261218.1000"}, 7, "", {}, noDate("--restore=20261218.1000")},
        {{"--restore=20261218.02"}, 7, "", {}, noDate("--restore=20261218.02")},
        {{"--restore=yesterday"}, 7, "", {}, noDate("--restore=yesterday")},
        // The first refused word decides.
        {{"--keep=x", "--dryrun"}, 7, "", {}, keepRefused},
    };
    for (const Case& c : cases) {
        const std::string label = labelOf(c.arguments);
        const Invocation got = parseInvocation(c.arguments);
        EXPECT_EQ(got.keep, c.keep) << label;
        EXPECT_EQ(got.restoreTarget.text, c.target) << label;
        const std::string typed = c.target;
        // The expected kind follows from the target's text: 2026-12-18 has a hyphen and is a date,
        // 20261218.2 has none and is a folder, and an empty target, as in the refused rows, means
        // the newest.
        const auto by = typed.empty()                          ? GenerationAsked::By::kNewest
                        : typed.find('-') != std::string::npos ? GenerationAsked::By::kDate
                                                               : GenerationAsked::By::kFolder;
        EXPECT_EQ(got.restoreTarget.by, by) << label;
        EXPECT_EQ(got.policy, c.policy) << label;
        EXPECT_EQ(got.refusal, c.refusal) << label;
    }
}

}  // namespace
}  // namespace quill
