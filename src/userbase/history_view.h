// What a board keeps of its user base's history, as --list shows it: the folders of
// QUILLM.HIS, the generation the .BAK files hold, and what a plain --restore would take. Read
// with nothing opened for writing, no lock taken and nothing settled, so that it can be looked
// at whatever state a run left.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quill {

struct HistoryEntry {
    enum class Kind {
        kWhole,          // a kept generation a restore can take
        kDamaged,        // its record or its files do not match: left alone
        kNotFolder,      // named like a folder but a link or a file: left alone, never followed
        kUnvouched,      // UNRECORD: .BAK files no record vouched for
        kPruneCutShort,  // PRUNING: a removal cut short, which the next run finishes
    };
    Kind kind = Kind::kWhole;
    std::string folder;  // as messages name it: "QUILLM.HIS\20270105.2"
    std::string date;    // of a whole one: the run before which the user base was so
    std::uint64_t users = 0;
    std::uint64_t bytes = 0;  // of the files in it; none for what is no folder
};

struct HistoryView {
    // Newest first, UNRECORD and PRUNING after the dated folders.
    std::vector<HistoryEntry> entries;
    std::uint64_t historyBytes = 0;  // every file in QUILLM.HIS and in its folders
    // The generation QUILLM.GEN says the .BAK files hold, and whether they still hold it.
    struct Backups {
        std::string date;
        std::uint64_t users = 0;
        bool holdIt = false;
    };
    std::optional<Backups> backups;
    // A swap that did not complete (its journal, or MAINT.TMP without one): the next run
    // settles it before anything else.
    bool swapUnderWay = false;
    // What a plain --restore would take: the .BAK files (an empty folder), a kept folder as
    // messages name it, or nothing.
    struct Restorable {
        std::string folder;
        std::string date;
        std::uint64_t users = 0;
    };
    std::optional<Restorable> plainRestore;
};

}  // namespace quill
