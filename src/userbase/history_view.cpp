#include "userbase/history_view.h"

#include <algorithm>
#include <map>

#include "platform/dos_names.h"
#include "userbase/user_base_update.h"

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
        if (Status s = fs.lookUp(folder + "\\" + name, info); !s.ok()) return s;
        if (info.regular) bytes += info.size;
    }
    return {};
}

}  // namespace

UpdateStop UserBaseUpdate::lookAtHistory(HistoryView& view) {
    view = HistoryView{};
    std::optional<Manifest> found;
    if (UpdateStop stop = openBoard(found); stop.stopped()) return stop;
    const UserBaseNames& names = board_.names();
    FileInfo temporary;
    Status s = fs_.lookUp(names.temporary, temporary);
    if (!s.ok() && !s.notFound())
        return UpdateStop::notStarted(std::string("Unable to open ") + kSwapTemporary + ": " +
                                      s.text());
    view.swapUnderWay = s.ok() || (found && found->state == Manifest::State::kSwapUnderWay);
    if (UpdateStop stop = kept_->check(); stop.stopped()) return stop;
    if (UpdateStop stop = kept_->look(); stop.stopped()) return stop;

    // Sizes, entry by entry, as QUILLM.HIS spells them; links are neither followed nor sized.
    std::map<std::string, std::uint64_t> folderBytes;
    std::vector<std::string> top;
    s = fs_.listDirectory(names.history, top);
    if (!s.ok() && !s.notFound())
        return UpdateStop::notStarted(std::string("Unable to read ") + kHistory + ": " + s.text());
    std::string unrecorded, pruning;
    for (const std::string& name : top) {
        const std::string path = names.history + "\\" + name;
        FileInfo info;
        if (Status l = fs_.lookUp(path, info); !l.ok())
            return UpdateStop::notStarted("Unable to open " + KeptGenerations::shown(name) + ": " +
                                          l.text());
        if (info.regular) view.historyBytes += info.size;
        if (!info.directory || info.symbolicLink) continue;
        std::uint64_t bytes = 0;
        if (Status b = bytesIn(fs_, path, bytes); !b.ok())
            return UpdateStop::notStarted("Unable to read " + KeptGenerations::shown(name) + ": " +
                                          b.text());
        folderBytes[name] = bytes;
        view.historyBytes += bytes;
        if (equalIgnoringCase(name, kUnrecorded)) unrecorded = name;
        if (equalIgnoringCase(name, kPruning)) pruning = name;
    }

    // Dated folders and what is named like one, newest first by date and number.
    std::vector<std::pair<std::pair<std::string, unsigned>, HistoryEntry>> dated;
    for (const KeptGeneration& g : kept_->generations()) {
        HistoryEntry e;
        e.kind = g.whole ? HistoryEntry::Kind::kWhole : HistoryEntry::Kind::kDamaged;
        e.folder = KeptGenerations::shown(g.folder);
        if (g.whole) {
            e.date = g.manifest->dateOfGeneration();
            e.users = g.users();
        }
        e.bytes = folderBytes[g.folder];
        dated.emplace_back(std::pair(g.date, g.number), std::move(e));
    }
    for (const std::string& name : kept_->notFolders()) {
        HistoryEntry e;
        e.kind = HistoryEntry::Kind::kNotFolder;
        e.folder = KeptGenerations::shown(name);
        // Named like a dated folder, so its first eight characters are a date.
        dated.emplace_back(
            std::pair(name.substr(0, 4) + "-" + name.substr(4, 2) + "-" + name.substr(6, 2),
                      name.size() > 9 ? static_cast<unsigned>(std::stoul(name.substr(9))) : 1u),
            std::move(e));
    }
    std::stable_sort(dated.begin(), dated.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (auto& [key, e] : dated)
        view.entries.push_back(std::move(e));
    for (const auto& [name, kind] : {std::pair{unrecorded, HistoryEntry::Kind::kUnvouched},
                                     std::pair{pruning, HistoryEntry::Kind::kPruneCutShort}}) {
        if (name.empty()) continue;
        HistoryEntry e;
        e.kind = kind;
        e.folder = KeptGenerations::shown(name);
        e.bytes = folderBytes[name];
        view.entries.push_back(std::move(e));
    }

    if (const auto& previous = manifest_->previous()) {
        bool holds = false;
        if (UpdateStop stop = backupsHold(*previous, holds, Match::kBytes); stop.stopped())
            return stop;
        view.backups = HistoryView::Backups{previous->dateOfGeneration(),
                                            previous->backups[0].size / kUserRecordSize, holds};
    }
    if (view.backups && view.backups->holdIt) {
        view.plainRestore = HistoryView::Restorable{"", view.backups->date, view.backups->users};
    } else if (const KeptGeneration* newest = kept_->newest()) {
        view.plainRestore =
            HistoryView::Restorable{KeptGenerations::shown(newest->folder),
                                    newest->manifest->dateOfGeneration(), newest->users()};
    }
    return {};
}

}  // namespace quill
