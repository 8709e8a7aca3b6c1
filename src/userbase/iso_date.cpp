/*
 * Validates, formats and counts calendar dates. dayCountOf reads the digits strictly and passes
 * them through isCalendarDay, so its arithmetic only meets real days from year 1 on.
 */
#include "userbase/iso_date.h"

#include <cstdio>

namespace quill {

bool isCalendarDay(int year, int month, int day) {
    // February is given 29 days here; the leap-year test below takes the last one back in common
    // years.
    static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return year >= 1 && month >= 1 && month <= 12 && day >= 1 && day <= kDays[month - 1] &&
           !(month == 2 && day == 29 && !leap);
}

std::string isoDate(int year, int month, int day) {
    // Three ints of up to 11 characters, two hyphens and the terminator need 36 bytes.
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
    return text;
}

std::optional<std::int64_t> dayCountOf(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return {};
    int parts[3] = {};
    const std::size_t starts[3] = {0, 5, 8}, widths[3] = {4, 2, 2};
    for (int p = 0; p < 3; ++p) {
        for (std::size_t i = 0; i < widths[p]; ++i) {
            const char c = text[starts[p] + i];
            if (c < '0' || c > '9') return {};
            parts[p] = parts[p] * 10 + (c - '0');
        }
    }
    const int year = parts[0], month = parts[1], day = parts[2];
    if (!isCalendarDay(year, month, day)) return {};
    // Days from the civil calendar (proleptic Gregorian), counted from 1970-01-01.
    const int y = month <= 2 ? year - 1 : year;
    // Years are counted from March, which puts the leap day last. For 1970-01-01, y is 1969, era
    // 4, yoe 369, mp 10, doy 306 and doe 135080; 584388 + 135080 - 719468 gives 0.
    const int era = y / 400;
    const int yoe = y - era * 400;
    const int mp = (month + 9) % 12;
    const int doy = (153 * mp + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return static_cast<std::int64_t>(era) * 146097 + doe - 719468;
}

}  // namespace quill
