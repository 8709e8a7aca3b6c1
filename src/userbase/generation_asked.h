// Which generation a restore is asked to put back, as the command line named it: told apart
// once, where the command line is read.
#pragma once

#include <string>

namespace quill {

struct GenerationAsked {
    enum class By {
        kNewest,  // a plain --restore
        kDate,    // the newest of a date, "YYYY-MM-DD"
        kFolder,  // a kept folder by its name, "YYYYMMDD" or "YYYYMMDD.N"
    };
    By by = By::kNewest;
    std::string text;  // the date or the folder's name, as typed; empty for the newest

    bool operator==(const GenerationAsked&) const = default;
};

}  // namespace quill
