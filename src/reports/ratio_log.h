// RATIO.LOG, the operator's record of a run, written only with the option Log: a dated header,
// a line for each deletion and one line for each user who stays. A DOS text file in the
// current directory, replaced on every run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/output_stream.h"
#include "reports/display_text.h"

namespace quill {

// Writes into a stream that whoever opened it finishes.
class RatioLog {
  public:
    explicit RatioLog(OutputStream& stream) : stream_(stream) {}

    // The most the log can hold for `users` users: the header, and a user's longest lines.
    static std::uint64_t mostBytes(std::uint64_t users) { return kMostHeader + users * kMostUser; }
    static constexpr std::uint64_t kMostHeader = 128, kMostUser = 160;

    void writeLogHeader(const ClockReading& reading);
    void logDevalidated(const ShownName& name);
    void logInactive(const ShownName& name);
    void logKeptUser(const ShownName& name, std::int16_t level, float ratio);

  private:
    void startUserLine(const ShownName& name);

    OutputStream& stream_;
    std::string line_;  // reused, so a line costs no allocation
};

}  // namespace quill
