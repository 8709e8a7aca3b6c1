// Dates as the board writes them, "YYYY-MM-DD", and as day counts to compare and subtract:
// the one calendar of the program (the proleptic Gregorian one).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quill {

// Whether the day exists: a month from 1 to 12 and a day it has, in a year from 1 on.
bool isCalendarDay(int year, int month, int day);
// "YYYY-MM-DD" of a date.
std::string isoDate(int year, int month, int day);
// Days from 1970-01-01 to a "YYYY-MM-DD" date; nothing for a text that is no such date.
std::optional<std::int64_t> dayCountOf(std::string_view isoDate);

}  // namespace quill
