/*
 * Puts into words what a maintenance run would do, writing only to the console it is given. The
 * free functions describe the run as a whole: settings, files to be written, kept generations,
 * bytes left over and history to be moved or removed. DryRunListing then takes the users one at a
 * time, the record before and after the policy together with the decision, and prints a line for
 * those deleted or changed. Its counts build up from call to call, so the summary belongs after
 * the last user.
 */
#include "app/dry_run_listing.h"

#include "platform/console.h"
#include "text/cp437.h"
#include "text/printable.h"
#include "userbase/record_files.h"

namespace quill {
namespace {

// Both numbers in a FlagRef count from zero, while the text shows a letter and a bit from 1: index
// 1 with bitNumber 2 gives "B3".
std::string flagName(const FlagRef& flag) {
    return std::string(1, static_cast<char>('A' + flag.index)) + std::to_string(flag.bitNumber + 1);
}

// Every rule gets its line even when it is switched off ("levels unchanged", "no log"), so the
// reader need not infer anything from a missing line.
std::vector<std::string> policyLines(const RunSettings& s) {
    std::vector<std::string> lines = {"ratio limit " + std::to_string(s.ratioLimit) +
                                      " calls per message"};
    lines.push_back(s.levelsGiven ? "levels " + std::to_string(s.degradedLevel) +
                                        " above the limit (only ever lowered), " +
                                        std::to_string(s.normalLevel) + " within it, " +
                                        std::to_string(s.bonusLevel) + " as the bonus"
                                  : std::string("levels unchanged"));
    // A zero mask stands for a flag that was not set, and its name must not be printed. With
    // flagsGiven true but both masks zero, the chain falls through to "flags unchanged".
    if (s.flagsGiven && s.normalFlag.mask && s.degradedFlag.mask) {
        lines.push_back("flag " + flagName(s.normalFlag) + " on within the limit and " +
                        flagName(s.degradedFlag) + " on above it, each off otherwise");
    } else if (s.flagsGiven && s.normalFlag.mask) {
        lines.push_back("flag " + flagName(s.normalFlag) + " on within the limit, off above it");
    } else if (s.flagsGiven && s.degradedFlag.mask) {
        lines.push_back("flag " + flagName(s.degradedFlag) + " on above the limit, off within it");
    } else {
        lines.push_back("flags unchanged");
    }
    lines.push_back(s.exemptFlag.mask ? "users with flag " + flagName(s.exemptFlag) + " exempt"
                                      : std::string("no user exempt"));
    lines.push_back("deleted after " + std::to_string(s.idleDaysLimit) +
                    " days without a call, unless bit 4 of the attribute byte is set");
    // The wording depends on the sign because level 0 is spared by a positive limit: 5 covers 1 to
    // 5 and the negative levels. A limit of 0 leaves just the negative ones, and with -3 the level
    // 0 lies above the limit anyway, so no exception needs mentioning.
    if (s.devalidationLevel > 0) {
        lines.push_back("deleted at level " + std::to_string(s.devalidationLevel) +
                        " and below, other than 0");
    } else if (s.devalidationLevel == 0) {
        lines.push_back("deleted at negative levels");
    } else {
        lines.push_back("deleted at level " + std::to_string(s.devalidationLevel) + " and below");
    }
    lines.push_back(s.writeLog ? "log written to RATIO.LOG" : std::string("no log"));
    return lines;
}

// The extra line break at the end leaves a blank line between this section and whatever is written
// next.
void showSection(Console& console, const std::string& title,
                 const std::vector<std::string>& lines) {
    std::string text = title + "\n";
    for (const std::string& line : lines)
        text += "  " + line + "\n";
    console.writeOut(text + "\n");
}

}  // namespace

// The policy and the files to be written are always shown; the notes and the kept generations get
// a section only when there are some. What --restore would find comes last.
void showDryRunPlan(Console& console, const RunSettings& settings,
                    const std::vector<std::string>& notes, const UserBaseNames& names,
                    const std::vector<std::string>& files, const Generations& generations) {
    const auto& kept = generations.kept;
    const auto& restorable = generations.restorable;
    showSection(console, "The run would apply:", policyLines(settings));
    if (!notes.empty()) showSection(console, "How the command line was read:", notes);
    auto three = [](const std::array<std::string, 3>& n) {
        return n[0] + ", " + n[1] + " and " + n[2];
    };
    std::vector<std::string> written = {three(names.backup) + ", then swap them with " +
                                        three(names.live)};
    // The reports' paths come from CONFIG.RA: any bytes at all.
    for (const std::string& file : files)
        written.push_back(printable(file));
    showSection(console, "The run would write:", written);
    if (!kept.empty()) showSection(console, "Kept in QUILLM.HIS:", kept);
    if (generations.foreignGenerationRecord)
        console.writeOut(
            "QUILLM.GEN is no generation record of this program; --restore would take the newest "
            "kept generation, or refuse where there is none\n");
    // This test has to come first, as the branches after it dereference restorable. An empty
    // folder there means the previous generation itself, not one kept in a folder of its own.
    if (!restorable) {
        console.writeOut("--restore would find no record of a previous generation\n\n");
    } else if (restorable->folder.empty()) {
        console.writeOut(
            "--restore would find the previous generation of " + std::to_string(restorable->users) +
            " users, the user base as it was before the run of " + restorable->date + "\n\n");
    } else {
        console.writeOut("--restore would find the generation of " +
                         std::to_string(restorable->users) + " users kept in " +
                         restorable->folder + ", the user base as it was before the run of " +
                         restorable->date + "\n\n");
    }
}

// The counts are matched to the files by position, so trailing must be in the order of
// kRecordFiles. A count of zero prints nothing.
void showTrailingBytes(Console& console, const std::array<std::uint64_t, 3>& trailing) {
    for (std::size_t i = 0; i < trailing.size(); ++i) {
        if (trailing[i] == 0) continue;
        const RecordFilePair& pair = kRecordFiles[i];
        console.writeOut(std::string(pair.live) + " ends in " + std::to_string(trailing[i]) +
                         " bytes that are no whole record: the run would leave them out of the "
                         "new " +
                         pair.live + " and keep them in " + pair.backup + "\n");
    }
}

void showHistoryForeseen(Console& console, const std::vector<std::string>& unrecorded,
                         const std::vector<PrunedFolder>& pruned, std::size_t keep) {
    if (!unrecorded.empty()) {
        std::string names;
        for (std::size_t i = 0; i < unrecorded.size(); ++i) {
            // The last name is joined with " and ", earlier ones with a comma: three names read
            // "A, B and C", two read "A and B".
            if (i > 0) names += i + 1 == unrecorded.size() ? " and " : ", ";
            names += unrecorded[i];
        }
        const bool one = unrecorded.size() == 1;
        console.writeOut(names + (one ? " holds" : " hold") +
                         " no generation this program recorded: the run moves " +
                         (one ? "it" : "them") + " into " + kHistory + "\\UNRECORD\n");
    }
    for (const PrunedFolder& gone : pruned)
        console.writeOut("After the swap, --keep=" + std::to_string(keep) + " would remove " +
                         gone.folder + ", the user base as it was before the run of " + gone.date +
                         "\n");
}

// Adds to what out already holds. With cp437 true the bytes go out unconverted; otherwise those
// from 0x7F up become the UTF-8 form of their CP437 glyph.
void appendListedName(std::string& out, std::string_view name, bool cp437) {
    // Printable ASCII is its own glyph, and as CP437 every byte but a control code is itself:
    // such runs, most names whole, go in at once.
    auto asItIs = [cp437](char c) {
        // Where char is signed, a byte such as 0x94 would be negative and the range tests would
        // misjudge it.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x01 && byte <= 0x1F) return false;
        return cp437 || (byte >= 0x20 && byte < 0x7F);
    };
    // Each round copies a run and then treats the one byte that ended it. For "Bj", 0x94, "rn"
    // without CP437, the first round adds "Bj" and the glyph, and the second adds "rn" and stops.
    std::size_t at = 0;
    while (at < name.size()) {
        std::size_t end = at;
        while (end < name.size() && asItIs(name[end]))
            ++end;
        out.append(name.data() + at, end - at);
        // Without this stop, name[end] would read past the end of the view.
        if (end == name.size()) break;
        const auto byte = static_cast<unsigned char>(name[end]);
        if (byte >= 0x01 && byte <= 0x1F) {
            // Sent as it is, a control code could break the line or move the cursor, so a
            // placeholder keeps the listing at one line per user.
            out.push_back('?');
        } else {
            appendUtf8(out, cp437Glyph(byte));
        }
        at = end + 1;
    }
}

std::string listedName(std::string_view name, bool cp437) {
    std::string out;
    appendListedName(out, name, cp437);
    return out;
}

void DryRunListing::list(const UserRecord& original, const UserRecord& result,
                         const UserDecision& decision) {
    // Counted ahead of the early returns, so that users who get no line still reach the summary
    // and the numbering keeps pace with the records.
    counts_.count(decision);
    // The record's number tells apart two users of one name.
    std::string line(1, '#');
    line.append(std::to_string(counts_.read))
        .append(1, ' ')
        .append(listedName(original.name().view(), console_.namesInCp437()))
        .append(": ");
    if (decision.deleted()) {
        if (decision.devalidated && decision.inactive) {
            line += "deleted, security level too low and too many days since the last call";
        } else if (decision.devalidated) {
            line += "deleted, security level too low";
        } else {
            line += "deleted, too many days since the last call";
        }
        console_.writeOut(line + "\n");
        return;
    }
    // A user who is kept with every byte the same gets no line.
    if (result.bytes == original.bytes) return;
    std::string changes;
    auto add = [&changes](const std::string& change) {
        if (!changes.empty()) changes += ", ";
        changes += change;
    };
    if (result.level() != original.level())
        add("level " + std::to_string(original.level()) + " to " + std::to_string(result.level()));
    // The same bit is read in both records, and only a flag that flipped is reported, as in "flag
    // B3 on". A flag with no mask has no bit to compare.
    for (const FlagRef* flag : {&settings_.normalFlag, &settings_.degradedFlag}) {
        if (flag->mask == 0) continue;
        const bool before = (original.flagByte(flag->index) & flag->mask) != 0;
        const bool after = (result.flagByte(flag->index) & flag->mask) != 0;
        if (before == after) continue;
        add(std::string("flag ") + static_cast<char>('A' + flag->index) +
            std::to_string(flag->bitNumber + 1) + (after ? " on" : " off"));
    }
    console_.writeOut(line + changes + "\n");
}

void DryRunListing::showSummary() {
    console_.writeOut("Dry run: " + counts_.text() + "; no file was changed\n");
}

}  // namespace quill
