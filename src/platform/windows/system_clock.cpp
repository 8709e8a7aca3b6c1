/*
 * Reads the system time as local calendar fields and hands it out behind the Clock interface.
 */
#include <ctime>

#include "platform/host.h"

namespace quill {
namespace {

class SystemClock final : public Clock {
  public:
    ClockReading now() override {
        std::time_t t = std::time(nullptr);
        std::tm local{};
        localtime_s(&local, &t);
        // std::tm counts years from 1900 and months from 0: 126 and 11 become 2026 and 12.
        return ClockReading{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                            local.tm_min,         local.tm_sec,     local.tm_wday};
    }
};

}  // namespace

std::unique_ptr<Clock> makeSystemClock() {
    return std::make_unique<SystemClock>();
}

}  // namespace quill
