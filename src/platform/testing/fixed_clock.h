// A clock that always reads the same time: it does not tick on its own.
#pragma once

#include "platform/clock.h"

namespace quill {

class FixedClock final : public Clock {
  public:
    explicit FixedClock(ClockReading reading) : reading_(reading) {}
    ClockReading now() override { return reading_; }

  private:
    ClockReading reading_;
};

}  // namespace quill
