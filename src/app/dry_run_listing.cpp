#include "app/dry_run_listing.h"

#include "platform/console.h"
#include "platform/cp437.h"

namespace quill {

std::string listedName(std::string_view name) {
    std::string bytes(name);
    for (char& c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x01 && byte <= 0x1F) c = '?';
    }
    return cp437ToUtf8(bytes);
}

void DryRunListing::beginUser(const UserEntry& original) {
    original_ = original;
    kept_ = lowLevel_ = inactive_ = false;
    ++read_;
}

void DryRunListing::endUser() {
    std::string line = listedName(original_.user.name().view()) + ": ";
    if (!kept_) {
        // The evaluator reports the deletion rules only when it is asked for a log.
        if (lowLevel_ && inactive_) {
            ++byBoth_;
            line += "deleted, security level too low and too many days since the last call";
        } else if (lowLevel_) {
            ++byLevel_;
            line += "deleted, security level too low";
        } else {
            ++byDays_;
            line += "deleted, too many days since the last call";
        }
        console_.writeOut(line + "\n");
        return;
    }
    if (result_.user.bytes == original_.user.bytes) return;
    std::string changes;
    auto add = [&changes](const std::string& change) {
        if (!changes.empty()) changes += ", ";
        changes += change;
    };
    if (result_.user.level() != original_.user.level()) {
        ++levelsChanged_;
        add("level " + std::to_string(original_.user.level()) + " to " +
            std::to_string(result_.user.level()));
    }
    bool flagChanged = false;
    for (const FlagRef* flag : {&settings_.fnor, &settings_.flow}) {
        if (flag->mask == 0) continue;
        const bool before = (original_.user.flagByte(flag->index) & flag->mask) != 0;
        const bool after = (result_.user.flagByte(flag->index) & flag->mask) != 0;
        if (before == after) continue;
        flagChanged = true;
        add(std::string("flag ") + static_cast<char>('A' + flag->index) +
            std::to_string(flag->bitNumber + 1) + (after ? " on" : " off"));
    }
    if (flagChanged) ++flagsChanged_;
    console_.writeOut(line + changes + "\n");
}

void DryRunListing::showSummary() {
    const std::uint64_t deleted = byLevel_ + byDays_ + byBoth_;
    console_.writeOut(
        "Dry run: " + std::to_string(read_) + " users read, " + std::to_string(deleted) +
        " deleted (" + std::to_string(byLevel_) + " security level too low, " +
        std::to_string(byDays_) + " too many days since the last call, " + std::to_string(byBoth_) +
        " both), " + std::to_string(levelsChanged_) + " levels changed, " +
        std::to_string(flagsChanged_) + " users' flags changed; no file was changed\n");
}

}  // namespace quill
