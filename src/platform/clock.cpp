/*
 * Reads the system's local time into a ClockReading and formats such a reading as one line of
 * text. Callers get the clock through the Clock interface, so clockText works equally on readings
 * from another source.
 */
#include "platform/clock.h"

#include <cstdio>

#include "platform/host.h"
#include "platform/local_time.h"

namespace quill {
namespace {

class SystemClock final : public Clock {
  public:
    ClockReading now() override {
        std::tm local{};
        localTimeOf(std::time(nullptr), local);
        // std::tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
        return ClockReading{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                            local.tm_min,         local.tm_sec,     local.tm_wday};
    }
};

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

std::unique_ptr<Clock> makeSystemClock() {
    return std::make_unique<SystemClock>();
}

}  // namespace quill
