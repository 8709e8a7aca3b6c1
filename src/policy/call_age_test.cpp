#include "policy/call_age.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace quill {
namespace {

// What a remembered date gives must be what the date gives: every text, whether it was seen
// before, pushed out by another that took its place, or never seen.
TEST(CallAge, EveryTextGivesItsElapsedDaysWhateverCameBefore) {
    std::vector<std::string> texts = {"",
                                      "1-2-3",
                                      "12-31-9",
                                      "ab-cd-ef",
                                      "99-99-99",
                                      "12-31-99",
                                      "01-01-00",
                                      "-",
                                      "--------",
                                      "7",
                                      "\xFF\xFE\xFD\xFC\xFB\xFA\xF9\xF8"};
    for (int month = 0; month <= 13; ++month)
        for (int day = 0; day <= 32; ++day)
            for (int year = 0; year <= 99; ++year) {
                char text[16];
                std::snprintf(text, sizeof text, "%02d-%02d-%02d", month, day, year);
                texts.emplace_back(text);
            }
    for (const ShortDate today :
         {ShortDate{20, 12, 26}, ShortDate{1, 1, 0}, ShortDate{31, 12, 99}}) {
        CallAge ages(today);
        // Far more texts than the table holds, in three orders: each is found, replaced and
        // looked up again.
        std::uint32_t state = 7;
        for (int pass = 0; pass < 3; ++pass) {
            for (std::size_t n = 0; n < texts.size(); ++n) {
                state = state * 1664525u + 1013904223u;
                const std::string& text = pass == 0 ? texts[n] : texts[state % texts.size()];
                ASSERT_EQ(ages.daysSince(text), elapsedDays(today, parseCallDate(text)))
                    << text << " today " << today.day << "/" << today.month << "/" << today.year;
            }
        }
    }
}

}  // namespace
}  // namespace quill
