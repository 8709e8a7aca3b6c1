/*
 * Fills a HistoryView from the disk for display. UpdateCore::lookAtHistory opens the board, notes
 * whether a swap is unfinished, and has the kept generations looked through. sizeHistory then
 * measures QUILLM.HIS, and entriesOf joins those sizes to the kept generations by folder name, so
 * it has to run second. Last come the .BAK files and the choice a plain restore would make. The
 * first failure ends the work with a stop, and the view may then be only partly filled.
 */
#include "userbase/history_view.h"

#include <algorithm>
#include <map>

#include "text/dos_names.h"
#include "userbase/update_core.h"

namespace quill {
namespace {

// The bytes of the regular files in `folder`, which is no link: what it takes on the disk, as
// near as the sizes tell. A look-up that fails is said, never counted as nothing.
Status bytesIn(FileSystem& fs, const std::string& folder, std::uint64_t& bytes) {
    bytes = 0;
    std::vector<std::string> names;
    if (Status s = fs.listDirectory(folder, names); !s.ok()) return s;
    for (const std::string& name : names) {
        FileInfo info;
        // A name that vanishes between the listing and this look-up ends the count too, so a sum
        // is either complete or reported as failed.
        if (Status s = fs.lookUp(folder + "\\" + name, info); !s.ok()) return s;
        // Folders inside this one are not entered and add nothing.
        if (info.regular) bytes += info.size;
    }
    return {};
}

// What QUILLM.HIS takes, entry by entry as it spells them; links are neither followed nor
// sized.
struct HistorySizes {
    std::uint64_t total = 0;
    // Keyed by the name exactly as the directory spells it; entriesOf must look it up in that same
    // spelling.
    std::map<std::string, std::uint64_t> folderBytes;
    std::string unrecorded, pruning;  // the names of UNRECORD and PRUNING, where there
};

UpdateStop sizeHistory(FileSystem& fs, const std::string& history, HistorySizes& sizes) {
    std::vector<std::string> top;
    Status s = fs.listDirectory(history, top);
    // A board without QUILLM.HIS simply has no history yet, so only other failures stop here.
    if (!s.ok() && !s.notFound())
        return UpdateStop::notStarted(std::string("Unable to read ") + kHistory + ": " + s.text());
    for (const std::string& name : top) {
        const std::string path = history + "\\" + name;
        FileInfo info;
        if (Status l = fs.lookUp(path, info); !l.ok())
            return UpdateStop::notStarted("Unable to open " + KeptGenerations::shown(name) + ": " +
                                          l.text());
        // Loose files count in the total alone. With one of 100 bytes beside a folder whose files
        // take 2915, the total is 3015 and the folder's own figure 2915.
        if (info.regular) sizes.total += info.size;
        if (!info.directory || info.symbolicLink) continue;
        std::uint64_t bytes = 0;
        if (Status b = bytesIn(fs, path, bytes); !b.ok())
            return UpdateStop::notStarted("Unable to read " + KeptGenerations::shown(name) + ": " +
                                          b.text());
        // Recorded for each real folder, whatever its name, so the total may exceed the sum of the
        // entries shown.
        sizes.folderBytes[name] = bytes;
        sizes.total += bytes;
        if (equalIgnoringCase(name, kUnrecorded)) sizes.unrecorded = name;
        if (equalIgnoringCase(name, kPruning)) sizes.pruning = name;
    }
    return {};
}

// Dated folders and what is named like one, newest first by date and number, then UNRECORD
// and a prune cut short.
std::vector<HistoryEntry> entriesOf(const KeptGenerations& kept, HistorySizes& sizes) {
    // The key is the date as "YYYY-MM-DD" and the number within that date. Dates in this form sort
    // as text in calendar order.
    std::vector<std::pair<std::pair<std::string, unsigned>, HistoryEntry>> dated;
    for (const KeptGeneration& g : kept.generations()) {
        HistoryEntry e;
        e.kind = g.whole ? HistoryEntry::Kind::kWhole : HistoryEntry::Kind::kDamaged;
        e.folder = KeptGenerations::shown(g.folder);
        // Only a whole generation has its record read here; a damaged one keeps an empty date and
        // no users.
        if (g.whole) {
            e.date = g.generationRecord->dateOfGeneration();
            e.users = g.users();
        }
        // Indexing the map adds a zero for a folder that was not sized, which is why `sizes` is
        // not const.
        e.bytes = sizes.folderBytes[g.folder];
        dated.emplace_back(std::pair(g.date, g.number), std::move(e));
    }
    // The key is cut from the name: "20270105.2" gives "2027-01-05" and 2, and a bare "20270105"
    // gives number 1. std::stoul throws on text that is no number, so this relies on notFolders()
    // giving only names of the dated form. The size stays 0.
    for (const std::string& name : kept.notFolders()) {
        HistoryEntry e;
        e.kind = HistoryEntry::Kind::kNotFolder;
        e.folder = KeptGenerations::shown(name);
        // Named like a dated folder, so its first eight characters are a date.
        dated.emplace_back(
            std::pair(name.substr(0, 4) + "-" + name.substr(4, 2) + "-" + name.substr(6, 2),
                      name.size() > 9 ? static_cast<unsigned>(std::stoul(name.substr(9))) : 1u),
            std::move(e));
    }
    // Greater keys go first. Entries with equal keys keep the order they were added in, kept
    // generations before names that are no folder.
    std::stable_sort(dated.begin(), dated.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<HistoryEntry> entries;
    entries.reserve(dated.size() + 2);
    for (auto& [key, e] : dated)
        entries.push_back(std::move(e));
    for (const auto& [name, kind] :
         {std::pair{sizes.unrecorded, HistoryEntry::Kind::kUnvouched},
          std::pair{sizes.pruning, HistoryEntry::Kind::kPruneCutShort}}) {
        // An empty name means sizeHistory found no such folder.
        if (name.empty()) continue;
        HistoryEntry e;
        e.kind = kind;
        e.folder = KeptGenerations::shown(name);
        e.bytes = sizes.folderBytes[name];
        entries.push_back(std::move(e));
    }
    return entries;
}

}  // namespace

UpdateStop UpdateCore::lookAtHistory(HistoryView& view) {
    view = HistoryView{};
    auto found = openBoard();
    if (found.stop.stopped()) return found.stop;
    const UserBaseNames& names = board_.names();
    FileInfo temporary;
    Status s = fs_.lookUp(names.temporary, temporary);
    if (!s.ok() && !s.notFound())
        return UpdateStop::notStarted(std::string("Unable to open ") + kSwapTemporary + ": " +
                                      s.text());
    // Either sign is enough: the temporary file exists, or the record is a journal. At this point
    // `s` is a success or plain absence, as other failures have returned.
    view.swapUnderWay =
        s.ok() || (found.value && found.value->state == GenerationRecord::State::kSwapUnderWay);
    if (UpdateStop stop = kept_->check(); stop.stopped()) return stop;
    if (UpdateStop stop = kept_->look(); stop.stopped()) return stop;
    HistorySizes sizes;
    if (UpdateStop stop = sizeHistory(fs_, names.history, sizes); stop.stopped()) return stop;
    view.historyBytes = sizes.total;
    view.entries = entriesOf(*kept_, sizes);

    if (const auto& previous = generationRecord_->previous()) {
        // The files are compared by their bytes. A mismatch is no failure: the generation is still
        // shown, with holdIt false.
        auto holds = backupsHold(*previous, Match::kBytes);
        if (holds.stop.stopped()) return holds.stop;
        view.backups = HistoryView::Backups{
            previous->dateOfGeneration(), previous->backups[0].size / kUserRecordSize, holds.value};
    }
    // The .BAK files come first, but only while they still hold their generation. If one was
    // altered, the newest kept folder is offered instead; with no such folder, plainRestore stays
    // empty.
    if (view.backups && view.backups->holdIt) {
        view.plainRestore = HistoryView::Restorable{"", view.backups->date, view.backups->users};
    } else if (const KeptGeneration* newest = kept_->newest()) {
        view.plainRestore =
            HistoryView::Restorable{KeptGenerations::shown(newest->folder),
                                    newest->generationRecord->dateOfGeneration(), newest->users()};
    }
    return {};
}

}  // namespace quill
