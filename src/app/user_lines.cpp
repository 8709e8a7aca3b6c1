/*
 * Formats a user's line for direct display only when the console shows direct output, while the
 * line break goes to standard output either way.
 */
#include "app/user_lines.h"

#include <cstdio>

#include "platform/console.h"
#include "policy/user_evaluator.h"

namespace quill {

void UserLines::show(std::string_view name, const UserDecision& decision) {
    colour_ = colour_ == kCyan ? kGreen : kCyan;
    console_.setForeground(colour_);
    if (console_.showsDirect()) {
        char line[128];
        // The precision carries the name's length, since a string_view need not end in a null; 30
        // is only the minimum width.
        const int n =
            std::snprintf(line, sizeof line, "  > User : %-30.*s - Niveau : %5d - Ratio : %7.2f",
                          static_cast<int>(name.size()), name.data(), decision.levelRead,
                          static_cast<double>(decision.ratio));
        console_.writeDirect(std::string_view(line, static_cast<std::size_t>(n)));
    }
    console_.writeOut("\n");
}

}  // namespace quill
