#include "policy/user_evaluator.h"

#include <cstdio>

#include "platform/console.h"
#include "userbase/records.h"

namespace quill {

UserEvaluator::UserEvaluator(const RunSettings& settings, const ShortDate& today, Console& console,
                             EvaluationOutputs& outputs)
    : settings_(settings), today_(today), console_(console), outputs_(outputs) {}

void UserEvaluator::showUser(std::string_view name, std::int16_t level, float ratio) {
    lineColour_ = lineColour_ == kCyan ? kGreen : kCyan;
    console_.setForeground(lineColour_);
    if (console_.showsDirect()) {
        char line[128];
        int n = std::snprintf(
            line, sizeof line, "  > User : %-30.*s - Niveau : %5d - Ratio : %7.2f",
            static_cast<int>(name.size()), name.data(), level, static_cast<double>(ratio));
        console_.writeDirect(std::string_view(line, static_cast<std::size_t>(n)));
    }
    console_.writeOut("\n");
}

void UserEvaluator::evaluate(UserEntry& entry) {
    UserRecord& user = entry.user;
    const NameText nameText = user.name();
    const std::string_view name = nameText.view();
    const std::int16_t level = user.level();
    const std::int16_t calls = user.calls();
    const std::int16_t messages = user.messages();
    const RunSettings& s = settings_;

    bool deleted = false;
    if (level <= s.kil && level != 0) {
        deleted = true;
        if (s.log) outputs_.logDevalidated(name);
    }
    const ShortDate lastCall = parseCallDate(user.lastCall().view());
    if (elapsedDays(today_, lastCall) > s.del && (user.attribute() & kNoKillBit) == 0) {
        deleted = true;
        if (s.log) outputs_.logInactive(name);
    }
    // The quotient of two 16-bit values, rounded once to single precision.
    const float ratio =
        messages > 0 ? static_cast<float>(static_cast<double>(calls) / messages) : kNoMessageRatio;
    if (deleted) return;

    std::int16_t newLevel = level;
    if ((user.flagByte(s.fvip.index) & s.fvip.mask) == 0) {
        auto flagOn = [&user](const FlagRef& f) { user.flagByte(f.index) |= f.mask; };
        auto flagOff = [&user](const FlagRef& f) {
            user.flagByte(f.index) &= static_cast<std::uint8_t>(~f.mask);
        };
        if (s.flags) {
            flagOn(s.flow);
            flagOn(s.fnor);
        }
        showUser(name, level, ratio);

        const float limit = static_cast<float>(s.ram);  // every 16-bit value is exact
        if (limit >= ratio) {
            if (s.levels) newLevel = s.lnor;
            if (s.flags) flagOff(s.flow);
        }
        if (ratio <= 1.0f && calls > s.ram && s.lvip != 0) newLevel = s.lvip;
        if (limit < ratio) {
            if (s.levels && newLevel >= s.llow) newLevel = s.llow;
            if (s.flags) flagOff(s.fnor);
        }
        user.setLevel(newLevel);

        if (messages <= 0) {
            outputs_.writeNoMessageRow(name);
        } else if (ratio > static_cast<float>(static_cast<std::int16_t>(s.ram - 1))) {
            const auto scaled = static_cast<float>(static_cast<double>(ratio) * 5.0);
            outputs_.writeBarRow(name, scaled, static_cast<std::int16_t>(s.ram * 5));
        }
    }
    outputs_.writeEntry(entry);
    if (s.log) outputs_.logKeptUser(name, newLevel, ratio);
}

}  // namespace quill
