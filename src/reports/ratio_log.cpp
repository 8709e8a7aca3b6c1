/*
 * Builds each user's log line in one reused string, beginning with the padded name, and hands it
 * to the stream whole; the header is written directly.
 */
#include "reports/ratio_log.h"

#include "reports/display_text.h"

namespace quill {
namespace {

// A name of 27 to 35 characters is kept whole and pushes the rest of its line to the right.
constexpr std::size_t kNameField = 26;

}  // namespace

void RatioLog::writeLogHeader(const ClockReading& reading) {
    stream_.write("\n\n=-=-=-= QUILLMETER =-=-= Date: " + clockText(reading));
    stream_.write("\n");
}

void RatioLog::startUserLine(const ShownName& name) {
    line_.clear();
    line_.append(name.in(kNameField));
}

void RatioLog::logDevalidated(const ShownName& name) {
    startUserLine(name);
    line_.append(" > Security Level too low - Deleted");
    stream_.writeLine(line_);
}

void RatioLog::logInactive(const ShownName& name) {
    startUserLine(name);
    line_.append(" > Too many days since last call - Deleted");
    stream_.writeLine(line_);
}

void RatioLog::logKeptUser(const ShownName& name, std::int16_t level, float ratio) {
    startUserLine(name);
    line_.append(" - Level: ");
    // Level -32768 takes six characters, one more than the field, and is not cut.
    appendInteger(line_, level, 5);
    line_.append(" - Ratio : ");
    appendHundredths(line_, ratio, 7);
    stream_.writeLine(line_);
}

}  // namespace quill
