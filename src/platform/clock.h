// The local clock, read once per run.
#pragma once

#include <string>

namespace quill {

struct ClockReading {
    int year = 1990;  // four digits
    int month = 1;    // 1 = January
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int weekday = 0;  // 0 = Sunday
};

class Clock {
  public:
    virtual ~Clock() = default;
    virtual ClockReading now() = 0;
};

// "Tue Nov 06 02:30:05 1990\n": the day of the month always has two digits.
std::string clockText(const ClockReading& reading);

}  // namespace quill
