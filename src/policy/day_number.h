// Date arithmetic on two-digit-year dates. A day number approximates a count of days on one
// scale for a century: months of 30.56 days, years of 365.25, one or two extra days in January
// and February. It is kept in 16 bits, so only differences of day numbers mean anything.
#pragma once

#include <cstdint>
#include <string_view>

namespace quill {

struct ClockReading;

struct ShortDate {
    std::int16_t day = 0;
    std::int16_t month = 0;  // 1 = January
    std::int16_t year = 0;   // within the century, 0 to 99
};

using DayNumber = std::int16_t;

DayNumber dayNumberOf(const ShortDate& date);
// later - earlier, modulo 65536, read as signed.
std::int16_t daysBetween(DayNumber later, DayNumber earlier);
// A last call this many two-digit years ahead of today, or fewer, is a date in the future.
constexpr int kFutureYears = 10;

// The elapsed days from `lastCall` to `today` for the inactivity rule. Unlike daysBetween it
// does not wrap at 32768 days. A last call from one to kFutureYears two-digit years ahead of
// today's, counted round the century, is in the future and gives a negative count: 12-31-99
// is 3456 days after 15 July 1990. Any other year greater than today's is the previous
// century's: 12-31-37 is 32152 days before 10 January 2026.
std::int32_t elapsedDays(const ShortDate& today, const ShortDate& lastCall);

// The local date of a clock reading: year modulo 100.
ShortDate shortDateOf(const ClockReading& reading);
// "MM-DD-YY", at most 8 characters. The day and the year stand at fixed places (3 and 6);
// a missing part, or one without digits, gives 0.
ShortDate parseCallDate(std::string_view text);

}  // namespace quill
