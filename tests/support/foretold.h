// Whether a dry run's word on an interrupted swap matches what the next run then did: the
// check the stop walks make after each stop, in-process and through the built program.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace quill::testing {

// What a dry run said, to hold against what the run after it did.
struct DryRunSaid {
    int status;
    std::string out, err;
};

inline void expectForetold(const DryRunSaid& said, int next, const std::string& nextErr,
                           const std::string& label) {
    const bool undone = nextErr.find("every rename it made was undone") != std::string::npos;
    const bool finished =
        nextErr.find("--restore did not complete; it was finished") != std::string::npos;
    const std::string refusal =
        "\nUnable to preview: an earlier swap did not complete and the next run stops with "
        "status 255: ";
    if (said.err.find("the next run undoes it first") != std::string::npos) {
        EXPECT_TRUE(undone) << label << nextErr;
    } else if (said.err.find("the next run finishes it first") != std::string::npos) {
        EXPECT_TRUE(finished) << label << nextErr;
    } else if (said.err.rfind(refusal, 0) == 0) {
        EXPECT_EQ(next, 255) << label;
        EXPECT_EQ("\nUnable to start: " + said.err.substr(refusal.size()), nextErr) << label;
    } else {
        EXPECT_FALSE(undone || finished) << label << ": the dry run said nothing of it";
        const bool recorded =
            said.out.find("The next run first records an earlier swap that completed\n") !=
            std::string::npos;
        if (recorded) {
            EXPECT_EQ(next, 0) << label << nextErr;
        }
    }
}

}  // namespace quill::testing
