/*
 * Settles the deletion marks and the ratio first, and returns early for deleted and then exempt
 * users, before anything in the record is written. For the others the ratio, held against the
 * limit, moves level and flags, and the new level is stored back. The bulletin row is chosen last,
 * from the messages, the ratio and the limit alone.
 */
#include "policy/user_evaluator.h"

#include "userbase/records.h"

namespace quill {

UserDecision UserEvaluator::evaluate(UserRecord& user) const {
    const std::int16_t calls = user.calls();
    const std::int16_t messages = user.messages();
    const RunSettings& s = settings_;
    UserDecision d;
    d.levelRead = d.level = user.level();

    d.devalidated = d.levelRead <= s.devalidationLevel && d.levelRead != 0;
    d.inactive = ages_.daysSince(user.lastCall().view()) > s.idleDaysLimit &&
                 (user.attribute() & kNoKillBit) == 0;
    // The quotient of two 16-bit values, rounded once to single precision.
    d.ratio =
        messages > 0 ? static_cast<float>(static_cast<double>(calls) / messages) : kNoMessageRatio;
    if (d.deleted()) return d;

    d.exempt = (user.flagByte(s.exemptFlag.index) & s.exemptFlag.mask) != 0;
    if (d.exempt) return d;
    auto flagOn = [&user](const FlagRef& f) { user.flagByte(f.index) |= f.mask; };
    auto flagOff = [&user](const FlagRef& f) {
        user.flagByte(f.index) &= static_cast<std::uint8_t>(~f.mask);
    };
    const std::uint8_t flowBefore = user.flagByte(s.degradedFlag.index);
    const std::uint8_t fnorBefore = user.flagByte(s.normalFlag.index);
    // Both flags go on here and exactly one comes off below: the degraded one within the limit,
    // the normal one above it. If both settings name the same bit, it ends off either way.
    if (s.flagsGiven) {
        flagOn(s.degradedFlag);
        flagOn(s.normalFlag);
    }
    const float limit = static_cast<float>(s.ratioLimit);  // every 16-bit value is exact
    if (limit >= d.ratio) {
        if (s.levelsGiven) d.level = s.normalLevel;
        if (s.flagsGiven) flagOff(s.degradedFlag);
    }
    if (d.ratio <= 1.0f && calls > s.ratioLimit && s.bonusLevel != 0) d.level = s.bonusLevel;
    if (limit < d.ratio) {
        // Only lowers: with a degraded level of 10, a user at 8 stays at 8.
        if (s.levelsGiven && d.level >= s.degradedLevel) d.level = s.degradedLevel;
        if (s.flagsGiven) flagOff(s.normalFlag);
    }
    user.setLevel(d.level);
    d.flagsChanged = s.flagsGiven && (user.flagByte(s.degradedFlag.index) != flowBefore ||
                                      user.flagByte(s.normalFlag.index) != fnorBefore);

    // Tested on the count, since 1000 calls and one message also give 1000.
    if (messages <= 0) {
        d.row = UserDecision::Row::kNoMessage;
    } else if (d.ratio > static_cast<float>(static_cast<std::int16_t>(s.ratioLimit - 1))) {
        d.row = UserDecision::Row::kBar;
        d.scaledRatio = static_cast<float>(static_cast<double>(d.ratio) * 5.0);
        d.limitColumn = static_cast<std::int16_t>(s.ratioLimit * 5);
    }
    return d;
}

}  // namespace quill
