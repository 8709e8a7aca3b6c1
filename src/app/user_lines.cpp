#include "app/user_lines.h"

#include <cstdio>
#include <string>

#include "app/dry_run_listing.h"
#include "platform/console.h"
#include "policy/user_evaluator.h"

namespace quill {

void UserLines::show(std::string_view name, const UserDecision& decision) {
    colour_ = colour_ == kCyan ? kGreen : kCyan;
    console_.setForeground(colour_);
    if (console_.showsDirect()) {
        char line[128];
        const int n =
            std::snprintf(line, sizeof line, "  > User : %-30.*s - Niveau : %5d - Ratio : %7.2f",
                          static_cast<int>(name.size()), name.data(), decision.levelRead,
                          static_cast<double>(decision.ratio));
        console_.writeDirect(std::string_view(line, static_cast<std::size_t>(n)));
    }
    if (console_.outIsTerminal()) {
        console_.writeOut("\n");
        return;
    }
    // A log of the night (cron, the nightly script) gets the line as text: the name padded
    // to 30 characters, each byte of it one character however the text encodes it.
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, " - Niveau : %5d - Ratio : %7.2f", decision.levelRead,
                  static_cast<double>(decision.ratio));
    std::string line = "  > User : " + listedName(name, console_.namesInCp437());
    line.append(name.size() < 30 ? 30 - name.size() : 0, ' ');
    console_.writeOut(line + numbers + "\n");
}

}  // namespace quill
