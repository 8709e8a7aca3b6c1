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
        {{"--helpme", "-help", "/?x", "dry-run"}, Mode::kMaintain, false},  // no such words
    };
    for (const Case& c : cases) {
        std::string label;
        for (auto a : c.arguments)
            label += std::string(a) + " ";
        const Invocation got = parseInvocation(c.arguments);
        EXPECT_EQ(got.mode, c.mode) << label;
        EXPECT_EQ(got.dryRun, c.dryRun) << label;
    }
}

}  // namespace
}  // namespace quill
