#include "app/user_lines.h"

#include <cstdio>
#include <string>

#include "app/dry_run_listing.h"
#include "platform/console.h"
#include "policy/user_evaluator.h"
#include "reports/display_text.h"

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
    // to 30 characters, each byte of it one character however the text encodes it. Built in
    // one buffer kept from user to user, as printf would print the numbers.
    line_.assign("  > User : ");
    appendListedName(line_, name, console_.namesInCp437());
    line_.append(name.size() < 30 ? 30 - name.size() : 0, ' ');
    line_.append(" - Niveau : ");
    appendInteger(line_, decision.levelRead, 5);
    line_.append(" - Ratio : ");
    appendHundredths(line_, decision.ratio, 7);
    line_.push_back('\n');
    console_.writeOut(line_);
}

}  // namespace quill
