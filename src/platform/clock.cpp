#include "platform/clock.h"

#include <cstdio>

namespace quill {
namespace {

const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

std::string clockText(const ClockReading& r) {
    const char* weekday = r.weekday >= 0 && r.weekday < 7 ? kWeekdays[r.weekday] : "???";
    const char* month = r.month >= 1 && r.month <= 12 ? kMonths[r.month - 1] : "???";
    char text[64];
    std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %d\n", weekday, month, r.day,
                  r.hour, r.minute, r.second, r.year);
    return text;
}

}  // namespace quill
