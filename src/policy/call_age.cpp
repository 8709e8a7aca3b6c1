#include "policy/call_age.h"

#include <cstring>

namespace quill {

std::int32_t CallAge::daysSince(std::string_view text) {
    if (text.size() > sizeof(std::uint64_t))
        return elapsedDays(today_, parseCallDate(text));  // no record's text: not remembered
    std::uint64_t key = 0;
    std::memcpy(&key, text.data(), text.size());
    // Fibonacci hashing: the top bits of the product index the table.
    Entry& entry = entries_[(key * 0x9E3779B97F4A7C15ull) >> 52];
    static_assert(kEntries == std::size_t{1} << 12);
    if (!entry.filled || entry.text != key) {
        entry.text = key;
        entry.days = elapsedDays(today_, parseCallDate(text));
        entry.filled = true;
    }
    return entry.days;
}

}  // namespace quill
