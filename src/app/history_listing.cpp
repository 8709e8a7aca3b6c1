/*
 * Builds the text of --list as one string from a HistoryView, touching neither disk nor console
 * itself. The parts keep a fixed order: an unfinished swap, the kept folders with their total, the
 * .BAK files, then what a plain --restore would take. Counts and sizes go through two small
 * helpers, so they read alike throughout.
 */
#include "app/history_listing.h"

namespace quill {

std::string usersText(std::uint64_t users) {
    return std::to_string(users) + (users == 1 ? " user" : " users");
}

// Any started kilobyte counts whole: 1 and 1024 bytes give 1 KB, 1025 gives 2 KB, and 0 stays 0
// KB.
std::string sizeText(std::uint64_t bytes) {
    return std::to_string((bytes + 1023) / 1024) + " KB";
}

std::string historyListing(const HistoryView& view) {
    const char* const backups = "USERS.BAK, LASTREAD.BAK and COMBINED.BAK";
    std::string text;
    if (view.swapUnderWay)
        text +=
            "A swap did not complete: the next run settles it before anything else, and "
            "what a plain --restore takes may change with it\n\n";
    if (view.entries.empty()) {
        text += "QUILLM.HIS holds no kept generation\n";
    } else {
        text += "Kept in QUILLM.HIS, newest first:\n";
        for (const HistoryEntry& e : view.entries) {
            text += "  " + e.folder + ": ";
            // There is no default: a kind without a case here would show its folder name and
            // nothing after it.
            switch (e.kind) {
                case HistoryEntry::Kind::kWhole:
                    text += usersText(e.users) + ", the user base as it was before the run of " +
                            e.date + ", " + sizeText(e.bytes);
                    break;
                case HistoryEntry::Kind::kDamaged:
                    text += "damaged (its record or its files do not match), left alone, " +
                            sizeText(e.bytes);
                    break;
                case HistoryEntry::Kind::kNotFolder:
                    text += "not a folder, left alone";
                    break;
                case HistoryEntry::Kind::kUnvouched:
                    text +=
                        ".BAK files no record vouched for, never restored, " + sizeText(e.bytes);
                    break;
                case HistoryEntry::Kind::kPruneCutShort:
                    text += "a removal that was cut short, which the next run finishes, " +
                            sizeText(e.bytes);
                    break;
            }
            text += "\n";
        }
        // Rounded from the byte total, not added up from the lines above: two entries of 100 bytes
        // show 1 KB each, yet 200 bytes in all also show 1 KB.
        text += "QUILLM.HIS takes " + sizeText(view.historyBytes) + " in all\n";
    }
    // Without this value the .BAK files get no line at all.
    if (view.backups) {
        if (view.backups->holdIt) {
            text += std::string(backups) + ": " + usersText(view.backups->users) +
                    ", the user base as it was before the run of " + view.backups->date + "\n";
        } else {
            text += std::string(backups) + " have changed since the run of " + view.backups->date +
                    " left them there: no restore takes them\n";
        }
    }
    if (const auto& r = view.plainRestore) {
        // An empty folder means the generation comes from the .BAK files.
        text += "A plain --restore would put back the user base of " + usersText(r->users) +
                " as it was before the run of " + r->date + ", from " +
                (r->folder.empty() ? std::string(backups) : r->folder) + "\n";
    } else {
        text += "A plain --restore would find no earlier user base to put back\n";
    }
    return text;
}

}  // namespace quill
