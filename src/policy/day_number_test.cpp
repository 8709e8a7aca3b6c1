#include "policy/day_number.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "platform/clock.h"

namespace quill {
namespace {

ShortDate date(int month, int day, int year) {
    return ShortDate{static_cast<std::int16_t>(day), static_cast<std::int16_t>(month),
                     static_cast<std::int16_t>(year)};
}

TEST(DayNumber, Cases) {
    struct Case {
        const char* label;
        ShortDate date;
        int dayNumber;
    };
    const Case cases[] = {
        {"15 July 90", date(7, 15, 90), -32435},  // 33101
        {"28 February 90", date(2, 28, 90), -32574},   {"15 June 89", date(6, 15, 89), 32705},
        {"31 December 89", date(12, 31, 89), -32632},  {"1 January 90", date(1, 1, 90), -32631},
        {"16 August 89", date(8, 16, 89), 32767},      {"17 August 89", date(8, 17, 89), -32768},
        {"29 February 88", date(2, 29, 88), 32234},    {"1 March 88", date(3, 1, 88), 32234},
        {"1 March 90", date(3, 1, 90), 32965 - 65536}, {"31 December 99", date(12, 31, 99), -28979},
        {"1 January 00", date(1, 1, 0), 33},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dayNumberOf(c.date), c.dayNumber) << c.label;
}

TEST(DaysBetween, SixteenBitDifferencesAndTheInactivityRulesElapsedDays) {
    const ShortDate today = date(7, 15, 90);
    struct Case {
        const char* label;
        ShortDate lastCall;
        int between;  // daysBetween, 16 bits
        int elapsed;  // elapsedDays, across centuries
    };
    const Case cases[] = {
        {"02-28-90", date(2, 28, 90), 139, 139},
        {"06-15-89", date(6, 15, 89), 396, 396},
        {"yesterday", date(7, 14, 90), 1, 1},
        {"12-31-99 is nine years ahead: the future", date(12, 31, 99), -3456, -3456},
        {"today", today, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(daysBetween(dayNumberOf(today), dayNumberOf(c.lastCall)), c.between) << c.label;
        EXPECT_EQ(elapsedDays(today, c.lastCall), c.elapsed) << c.label;
    }
    EXPECT_EQ(daysBetween(dayNumberOf(date(1, 1, 90)), dayNumberOf(date(12, 31, 89))), 1);
    EXPECT_EQ(daysBetween(dayNumberOf(date(1, 1, 0)), dayNumberOf(date(12, 31, 99))), 29012);
    // Across the turn of the century: 1 January 00 is one day after 31 December 99.
    EXPECT_EQ(elapsedDays(date(1, 1, 0), date(12, 31, 99)), 1);
    // A last call in 1999 seen from 2026 is long past, not in the future.
    EXPECT_EQ(elapsedDays(date(12, 20, 26), date(6, 1, 99)), 10064);
}

// Calls one to ten two-digit years ahead of today, round the century, are in the future.
TEST(ElapsedDays, AClockBehindTheCallsGivesNegativeDaysNotACentury) {
    struct Case {
        ShortDate today, lastCall;
        int elapsed;
    };
    const Case cases[] = {
        {date(7, 15, 90), date(12, 31, 99), -3456},
        {date(12, 31, 25), date(6, 15, 26), -166},
        {date(6, 1, 95), date(3, 1, 3), -2830},  // 03 is eight years ahead of 95
        {date(12, 31, 99), date(1, 1, 0), -1},   // tomorrow, in the next century
        {date(1, 10, 26), date(12, 31, 36), -4008},
        {date(1, 10, 26), date(12, 31, 37), 32152},  // eleven ahead: 1937
        {date(7, 15, 90), date(6, 15, 89), 396},
        {date(7, 15, 90), date(7, 15, 0), -3652},  // ten ahead round the century
        {date(7, 15, 90), date(7, 15, 1), 32507},  // eleven ahead: 1901
    };
    for (const Case& c : cases) {
        EXPECT_EQ(elapsedDays(c.today, c.lastCall), c.elapsed)
            << c.lastCall.month << "-" << c.lastCall.day << "-" << c.lastCall.year << " from "
            << c.today.year;
    }
}

TEST(ShortDateOf, TakesTheYearWithinTheCentury) {
    EXPECT_EQ(shortDateOf(ClockReading{1990, 7, 5}).year, 90);
    EXPECT_EQ(shortDateOf(ClockReading{2001, 7, 5}).year, 1);
    ShortDate d = shortDateOf(ClockReading{2026, 12, 20});
    EXPECT_EQ(d.day, 20);
    EXPECT_EQ(d.month, 12);
    EXPECT_EQ(d.year, 26);
}

TEST(ParseCallDate, FixedPositionsAndMissingParts) {
    struct Case {
        const char* text;
        int month, day, year;
    };
    const Case cases[] = {
        {"02-28-90", 2, 28, 90}, {"06-15-89", 6, 15, 89}, {"2-28-90", 2, 8, 0},
        {"", 0, 0, 0},           {"--", 0, 0, 0},         {"12", 12, 0, 0},
        {"12-3", 12, 3, 0},      {"ab-cd-ef", 0, 0, 0},   {"---15-89", 15, 15, 89},
    };
    for (const Case& c : cases) {
        ShortDate d = parseCallDate(c.text);
        EXPECT_EQ(d.month, c.month) << c.text;
        EXPECT_EQ(d.day, c.day) << c.text;
        EXPECT_EQ(d.year, c.year) << c.text;
    }
    // A counted text ends at its length: the field's bytes after it are not part of the date.
    const char field[] = "5-22-33";
    ShortDate counted = parseCallDate(std::string_view(field, 1));
    EXPECT_EQ(counted.month, 5);
    EXPECT_EQ(counted.day, 0);
    EXPECT_EQ(counted.year, 0);
    counted = parseCallDate(std::string_view(field, 4));  // "5-22"
    EXPECT_EQ(counted.day, 2);
    EXPECT_EQ(counted.year, 0);
}

}  // namespace
}  // namespace quill

namespace quill {
namespace {

// Every well-formed "MM-DD-YY" gives its three numbers, whatever their calendar sense.
TEST(ParseCallDate, EveryWellFormedDate) {
    char text[32];
    for (int m = 0; m < 100; ++m) {
        for (int d = 0; d < 100; ++d) {
            for (int y = 0; y < 100; y += 7) {
                std::snprintf(text, sizeof text, "%02d-%02d-%02d", m, d, y);
                ShortDate date = parseCallDate(text);
                ASSERT_EQ(date.month, m) << text;
                ASSERT_EQ(date.day, d) << text;
                ASSERT_EQ(date.year, y) << text;
            }
        }
    }
}

}  // namespace
}  // namespace quill
