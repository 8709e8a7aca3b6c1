// Counted strings and last-call dates from any bytes: a text never runs past its field's
// maximum, and dates of any shape go through the day arithmetic.

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "policy/day_number.h"
#include "userbase/records.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    unsigned char field[quill::kDisplayDirectoryWidth] = {};
    std::memcpy(field, data, std::min(size, sizeof field));
    check(quill::textOf<quill::kNameMax>(field).view().size() <= quill::kNameMax);
    check(quill::textOf<quill::kDisplayDirectoryMax>(field).view().size() <=
          quill::kDisplayDirectoryMax);
    const quill::DateText date = quill::textOf<quill::kLastCallMax>(field);
    check(date.view().size() <= quill::kLastCallMax);

    const quill::ShortDate lastCall = quill::parseCallDate(date.view());
    const quill::ShortDate today{15, 7, 90};
    (void)quill::dayNumberOf(lastCall);
    (void)quill::daysBetween(quill::dayNumberOf(today), quill::dayNumberOf(lastCall));
    (void)quill::elapsedDays(today, lastCall);
    // Raw text, longer than any field, straight into the date parser too.
    (void)quill::parseCallDate(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
