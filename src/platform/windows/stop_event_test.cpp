#include "platform/windows/stop_event.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/stop_signals.h"

namespace quill {
namespace {

// Whether Wine passes a console event to the handler cannot be relied on, so the handler's
// work is called as the event would call it.
// Invariant 9: a stop removes the files the run created, and keeps the swap's.
TEST(StopEvent, CtrlCRemovesTheRunsFilesAndSaysWhatTheStopKept) {
    auto stops = installStopSignals();
    const std::string path = "stop-event-test.tmp";
    std::ofstream(path) << "a temporary";
    stops->removeOnStop({path});
    EXPECT_EQ(stopFor(CTRL_C_EVENT), 130);
    EXPECT_FALSE(std::ifstream(path).good()) << "the temporary is gone";
    EXPECT_EQ(stopFor(CTRL_BREAK_EVENT), 131);
    EXPECT_EQ(stopFor(CTRL_CLOSE_EVENT), 129);
    EXPECT_EQ(stopFor(CTRL_LOGOFF_EVENT), -1);
    stops->hold();
    EXPECT_EQ(stopFor(CTRL_C_EVENT), 0) << "held: the swap runs to its end";
    EXPECT_EQ(stopLine("Ctrl-C"),
              "\nStopped by Ctrl-C: nothing was swapped; USERS.BBS, LASTREAD.BBS and COMBINED.BBS "
              "are as they were\n");
}

}  // namespace
}  // namespace quill
