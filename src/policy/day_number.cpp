#include "policy/day_number.h"

#include <array>
#include <cmath>
#include <cstring>

#include "platform/clock.h"
#include "text/decimal.h"

namespace quill {
namespace {

// Truncated toward zero; every date of a century lies at least 0.01 from an integer.
std::int32_t truncatedSum(const ShortDate& d) {
    int leap = 0;
    if (d.month < 3) leap = d.year % 4 == 0 ? 2 : 1;
    double sum = d.year * 365.25 + d.month * 30.56 + d.day + leap;
    return static_cast<std::int32_t>(std::trunc(sum));
}

}  // namespace

DayNumber dayNumberOf(const ShortDate& date) {
    return static_cast<DayNumber>(static_cast<std::uint16_t>(truncatedSum(date)));
}

std::int16_t daysBetween(DayNumber later, DayNumber earlier) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(later - earlier));
}

std::int32_t elapsedDays(const ShortDate& today, const ShortDate& lastCall) {
    std::int32_t days = truncatedSum(today) - truncatedSum(lastCall);
    if (lastCall.year < 0 || lastCall.year > 99) return days;
    // A call up to ten years ahead, round the century, is in the future: a clock a little
    // behind the BBS's must not make every caller a century old.
    const int ahead = ((lastCall.year - today.year) % 100 + 100) % 100;
    if (ahead >= 1 && ahead <= kFutureYears) {
        if (lastCall.year < today.year) days -= 36525;  // the next century's
    } else if (lastCall.year > today.year) {
        days += 36525;  // the previous century's
    }
    return days;
}

ShortDate shortDateOf(const ClockReading& reading) {
    ShortDate date;
    date.day = static_cast<std::int16_t>(reading.day);
    date.month = static_cast<std::int16_t>(reading.month);
    date.year = static_cast<std::int16_t>((reading.year - 1900) % 100);
    return date;
}

ShortDate parseCallDate(std::string_view text) {
    // Nearly every stored date is exactly "MM-DD-YY", for which the tokens below end at the
    // two "-" and give the three two-digit numbers: take them directly.
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (text.size() == 8 && text[2] == '-' && text[5] == '-' && digit(text[0]) && digit(text[1]) &&
        digit(text[3]) && digit(text[4]) && digit(text[6]) && digit(text[7])) {
        auto pair = [&text](std::size_t at) {
            return static_cast<std::int16_t>((text[at] - '0') * 10 + (text[at + 1] - '0'));
        };
        ShortDate date;
        date.month = pair(0);
        date.day = pair(3);
        date.year = pair(6);
        return date;
    }

    // Cleared for every date, so a short text never borrows characters of an earlier one.
    std::array<char, 9> buffer{};
    std::memcpy(buffer.data(), text.data(), std::min<std::size_t>(text.size(), 8));

    // A token runs from `start`, after any "-", to the next "-", which is cut off.
    auto token = [&buffer](std::size_t start) -> std::int16_t {
        std::size_t i = start;
        while (buffer[i] == '-')
            ++i;
        if (buffer[i] == 0) return 0;
        std::size_t end = i;
        while (buffer[end] != 0 && buffer[end] != '-')
            ++end;
        buffer[end] = 0;
        return decimalValue16(&buffer[i]);
    };

    ShortDate date;
    date.month = token(0);
    date.day = token(3);
    date.year = decimalValue16(&buffer[6]);
    return date;
}

}  // namespace quill
