// The days since each user's last call, as elapsedDays gives them, remembered by the text of
// the date: a board's users called on a few thousand dates at most, so most users cost a
// lookup instead of a parse and two day numbers. Fixed size, whatever the number of users.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "policy/day_number.h"

namespace quill {

class CallAge {
  public:
    explicit CallAge(const ShortDate& today) : today_(today), entries_(kEntries) {}

    // elapsedDays(today, parseCallDate(text)), for a date text of at most 8 characters and
    // no zero byte, as a record's counted field gives it.
    std::int32_t daysSince(std::string_view text);

  private:
    struct Entry {
        std::uint64_t text = 0;  // its bytes, zero after its end: no text holds a zero byte
        std::int32_t days = 0;
        bool filled = false;
    };
    static constexpr std::size_t kEntries = 4096;

    ShortDate today_;
    std::vector<Entry> entries_;
};

}  // namespace quill
