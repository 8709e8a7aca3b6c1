#include "options/invocation.h"

#include <gtest/gtest.h>

namespace quill {
namespace {

TEST(ParseInvocation, ModeWordsAnywhereInAnyCase) {
    struct Case {
        std::vector<std::string_view> arguments;
        Mode mode;
        bool dryRun;
    };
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
        {{"dry-run", "restore", "help"}, Mode::kMaintain, false},  // plain words: no switches
    };
    for (const Case& c : cases) {
        std::string label;
        for (auto a : c.arguments)
            label += std::string(a) + " ";
        const Invocation got = parseInvocation(c.arguments);
        EXPECT_EQ(got.mode, c.mode) << label;
        EXPECT_EQ(got.dryRun, c.dryRun) << label;
        EXPECT_EQ(got.unknownSwitch, "") << label;
    }
}

TEST(ParseInvocation, AnyOtherWordOfASwitchsShapeIsUnknown) {
    struct Case {
        std::vector<std::string_view> arguments;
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
        EXPECT_EQ(got.unknownSwitch, c.unknown) << c.unknown;
        EXPECT_EQ(got.mode, Mode::kMaintain) << c.unknown;
    }
    // A help or version word still wins.
    EXPECT_EQ(parseInvocation({"--dryrun", "--help"}).mode, Mode::kHelp);
    EXPECT_EQ(parseInvocation({"-x", "--version"}).mode, Mode::kVersion);
}

}  // namespace
}  // namespace quill
