#include "reports/ratio_log.h"

#include <cstdio>

#include "reports/display_text.h"

namespace quill {
namespace {

constexpr std::size_t kNameField = 26;

}  // namespace

OpenedLog openRatioLog(FileSystem& fs, bool enabled, const ClockReading& reading) {
    OpenedLog result;
    if (!enabled) return result;
    auto opened = fs.openForWriting("RATIO.LOG", OutputMode::kText);
    if (!opened.file) {
        result.status = std::move(opened.status);
        return result;
    }
    result.log = std::make_unique<RatioLog>(std::move(opened.file));
    result.log->writeLogHeader(reading);
    return result;
}

RatioLog::RatioLog(std::unique_ptr<OutputFile> file) : stream_("RATIO.LOG", std::move(file)) {}

void RatioLog::writeLogHeader(const ClockReading& reading) {
    stream_.write("\n\n=-=-=-= QUILLMETER =-=-= Date: " + clockText(reading));
    stream_.write("\n");
}

void RatioLog::writeUserLine(std::string_view name, std::string_view rest) {
    line_.clear();
    line_.push_back('\n');
    appendName(line_, name, kNameField);
    line_.append(rest);
    stream_.write(line_);
}

void RatioLog::logDevalidated(std::string_view name) {
    writeUserLine(name, " > Security Level too low - Deleted");
}

void RatioLog::logInactive(std::string_view name) {
    writeUserLine(name, " > Too many days since last call - Deleted");
}

void RatioLog::logKeptUser(std::string_view name, std::int16_t level, float ratio) {
    char figures[64];
    int n = std::snprintf(figures, sizeof figures, " - Level: %5d - Ratio : %7.2f", level,
                          static_cast<double>(ratio));
    writeUserLine(name, std::string_view(figures, static_cast<std::size_t>(n)));
}

void RatioLog::finish(std::vector<StreamFailure>& failures) {
    finishInto(stream_, false, failures);
}

}  // namespace quill
