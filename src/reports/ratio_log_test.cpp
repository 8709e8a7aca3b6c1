/*
 * Runs the log against an in-memory file system and compares the exact bytes, then measures the
 * header and the longest user lines against the room RatioLog declares for them.
 */
#include "reports/ratio_log.h"

#include <gtest/gtest.h>

#include "platform/testing/memory_file_system.h"

namespace quill {
namespace {

TEST(RatioLog, LinesAndTheEmptyRun) {
    MemoryFileSystem fs;
    const ClockReading tuesday{1990, 11, 6, 2, 30, 5, 2};
    OutputStream stream("RATIO.LOG", fs.openForWriting("RATIO.LOG", OutputMode::kText).file);
    auto log = std::make_unique<RatioLog>(stream);
    log->writeLogHeader(tuesday);
    EXPECT_EQ(*fs.contents("RATIO.LOG"),
              "\r\n\r\n=-=-=-= QUILLMETER =-=-= Date: Tue Nov 06 02:30:05 1990\r\n\r\n");
    log->logKeptUser(ShownName(std::string(35, 'L')), -5, 1000.0f);
    // The literal is split because a hex escape takes every hex digit after it, and the "a" of
    // "ape" is one.
    log->logDevalidated(
        ShownName("Esc\x1b"
                  "ape"));
    // The header fills 63 bytes, counting each line end as two. The break comes before each user
    // line, so the last has none after it.
    EXPECT_EQ(fs.contents("RATIO.LOG")->substr(63),
              "\r\n" + std::string(35, 'L') +
                  " - Level:    -5 - Ratio : 1000.00"
                  "\r\nEsc?ape                    > Security Level too low - Deleted");
}

TEST(RatioLog, NoUserWritesMoreThanTheRoomTheRunReservesForIt) {
    MemoryFileSystem fs;
    OutputStream stream("RATIO.LOG", fs.openForWriting("RATIO.LOG", OutputMode::kText).file);
    RatioLog log(stream);
    log.writeLogHeader(ClockReading{1990, 12, 31, 23, 59, 59, 1});
    EXPECT_LE(fs.contents("RATIO.LOG")->size(), RatioLog::kMostHeader);
    const std::string widest(35, 'W');
    std::size_t before = fs.contents("RATIO.LOG")->size();
    log.logDevalidated(ShownName(widest));
    // With their line breaks the two lines take 72 and 79 bytes, 151 of the 160 allowed.
    log.logInactive(ShownName(widest));  // both deletion lines: the most a user gets
    EXPECT_LE(fs.contents("RATIO.LOG")->size() - before, RatioLog::kMostUser);
    before = fs.contents("RATIO.LOG")->size();
    log.logKeptUser(ShownName(widest), -32768, 1000.0f);
    EXPECT_LE(fs.contents("RATIO.LOG")->size() - before, RatioLog::kMostUser);
}

}  // namespace
}  // namespace quill
