#include "userbase/kept_generations.h"

#include <algorithm>
#include <tuple>

#include "text/dos_names.h"
#include "text/printable.h"
#include "userbase/board_names.h"
#include "userbase/content_match.h"
#include "userbase/iso_date.h"
#include "userbase/manifest_store.h"
#include "userbase/record_files.h"

namespace quill {
namespace {

constexpr unsigned kMostOfADate = 999;

// The date and number a dated folder's name gives, or none for any other name.
std::optional<std::pair<std::string, unsigned>> datedFolder(const std::string& name) {
    if (name.size() < 8) return std::nullopt;
    for (std::size_t i = 0; i < 8; ++i)
        if (name[i] < '0' || name[i] > '9') return std::nullopt;
    const std::string date = name.substr(0, 4) + "-" + name.substr(4, 2) + "-" + name.substr(6, 2);
    if (!dayCountOf(date)) return std::nullopt;
    if (name.size() == 8) return std::pair{date, 1u};
    if (name[8] != '.' || name.size() > 12 || name.size() < 10 || name[9] == '0')
        return std::nullopt;
    unsigned number = 0;
    for (std::size_t i = 9; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return std::nullopt;
        number = number * 10 + static_cast<unsigned>(name[i] - '0');
    }
    if (number < 2 || number > kMostOfADate) return std::nullopt;
    return std::pair{date, number};
}

// The permission bits of a folder that holds copies of files of `mode`: search wherever read
// is given, so that whoever may read the user base may open its kept generations.
std::uint32_t folderMode(std::uint32_t mode) {
    mode &= 0777;
    return mode | ((mode & 0444) >> 2);
}

}  // namespace

// Built by appending: GCC 12 takes the concatenations for overlapping copies (-Wrestrict).
std::string keptFolderName(const std::string& date, unsigned number) {
    std::string name;
    name.append(date, 0, 4).append(date, 5, 2).append(date, 8, 2);
    if (number > 1) name.append(1, '.').append(std::to_string(number));
    return name;
}

std::string KeptGenerations::shown(const std::string& folder) {
    return std::string(kHistory) + "\\" + printable(folder);
}

std::string KeptGenerations::pathIn(const std::string& folder, const char* name) const {
    std::string path = board_.names().history;
    path.append(1, '\\').append(folder);
    if (!name) return path;
    // The name as the folder spells it: exactly, else its one entry equal ignoring case.
    std::string spelt = board_.created(name);
    std::vector<std::string> entries;
    if (fs_.listDirectory(path, entries).ok()) {
        std::vector<std::string> alike;
        for (const std::string& entry : entries) {
            if (entry == name || entry == spelt) {
                alike = {entry};
                break;
            }
            if (equalIgnoringCase(entry, name)) alike.push_back(entry);
        }
        if (alike.size() == 1) spelt = alike[0];
    }
    return path.append(1, '\\').append(spelt);
}

bool KeptGenerations::realFolder(const std::string& folder, Status& s) const {
    FileInfo info, here;
    s = fs_.lookUp(pathIn(folder, nullptr), info);
    if (s.ok()) s = fs_.lookUp(".", here);
    return s.ok() && info.directory && !info.symbolicLink && info.device == here.device;
}

UpdateStop KeptGenerations::check() {
    FileInfo info;
    Status s = fs_.lookUp(board_.names().history, info);
    if (!s.ok()) {
        if (s.notFound()) return {};
        return UpdateStop::notStarted(std::string("Unable to open ") + kHistory + ": " + s.text());
    }
    FileInfo here;
    if (Status s2 = fs_.lookUp(".", here); !s2.ok())
        return UpdateStop::notStarted("Unable to open the current directory: " + s2.text());
    if (info.symbolicLink || !info.directory || info.device != here.device)
        return UpdateStop::notStarted(std::string("Unable to start: ") + kHistory +
                                      " is not a folder on the disk of the user base");
    return {};
}

UpdateStop KeptGenerations::look() {
    generations_.clear();
    unrecorded_ = false;
    notFolders_.clear();
    pruning_.clear();
    std::vector<std::string> names;
    if (Status s = fs_.listDirectory(board_.names().history, names); !s.ok()) {
        if (s.notFound()) return {};
        return UpdateStop::notStarted(std::string("Unable to read ") + kHistory + ": " + s.text());
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const bool unrecorded = equalIgnoringCase(name, kUnrecorded);
        const bool pruning = equalIgnoringCase(name, kPruning);
        const auto dated = datedFolder(name);
        if (!unrecorded && !pruning && !dated) continue;  // the sysop's own
        // A link named like a folder could lead a prune, a restore or a move anywhere.
        Status s;
        if (!realFolder(name, s)) {
            if (!s.ok())
                return UpdateStop::notStarted("Unable to open " + shown(name) + ": " + s.text());
            if (unrecorded)
                return UpdateStop::notStarted("Unable to start: " + shown(kUnrecorded) +
                                              " is not a folder");
            notFolders_.push_back(name);
            continue;
        }
        if (pruning) {
            pruning_ = name;
            continue;
        }
        if (unrecorded) {
            std::vector<std::string> inside;
            unrecorded_ = fs_.listDirectory(pathIn(name, nullptr), inside).ok() && !inside.empty();
            continue;
        }
        if (UpdateStop stop = lookAtKept(name, dated->first, dated->second); stop.stopped())
            return stop;
    }
    std::sort(generations_.begin(), generations_.end(),
              [](const KeptGeneration& a, const KeptGeneration& b) {
                  return std::tie(a.date, a.number) < std::tie(b.date, b.number);
              });
    return {};
}

UpdateStop KeptGenerations::lookAtKept(const std::string& name, const std::string& date,
                                       unsigned number) {
    KeptGeneration kept;
    kept.folder = name;
    kept.date = date;
    kept.number = number;
    ManifestStore store(fs_, pathIn(name, kManifest), board_.names().live[0]);
    std::optional<Manifest> found;
    // A record that is no regular file makes the folder damaged; one that cannot be read
    // is no answer, and taking the folder for damaged would let a restore take an older
    // generation than the one asked for.
    if (UpdateStop stop = store.read(found);
        stop.stopped() && stop.problems.front().find("not a regular file") == std::string::npos)
        return UpdateStop::notStarted(
            "Unable to open " + shown(name) + "\\" + kManifest +
            stop.problems.front().substr(stop.problems.front().find(':')));
    if (found && found->state == Manifest::State::kPreviousGeneration) kept.manifest = found;
    // A folder renamed by hand is not the generation its record names.
    kept.whole = kept.manifest.has_value() && kept.manifest->dateOfGeneration() == kept.date;
    for (std::size_t i = 0; kept.whole && i < kRecordFiles.size(); ++i) {
        FileInfo info;
        const Status entry = fs_.lookUp(pathIn(name, kRecordFiles[i].live), info);
        if (!entry.ok() && !entry.notFound())
            return UpdateStop::notStarted("Unable to open " + shown(name) + "\\" +
                                          kRecordFiles[i].live + ": " + entry.text());
        kept.whole = entry.ok() && info.regular && info.size == kept.manifest->backups[i].size;
    }
    generations_.push_back(std::move(kept));
    return {};
}

const KeptGeneration* KeptGenerations::newest() const {
    // Filed last, not the highest name, since a generation a restore brought back is filed
    // again under its own, earlier date. Folders filed by an earlier version, which count no
    // order, by the latest run in their record, then by name.
    const KeptGeneration* newest = nullptr;
    auto order = [](const KeptGeneration& g) {
        return std::tie(g.manifest->filed, g.manifest->swapDate);
    };
    for (const KeptGeneration& kept : generations_)
        if (kept.whole && (!newest || order(kept) >= order(*newest))) newest = &kept;
    return newest;
}

const KeptGeneration* KeptGenerations::newestOf(const std::string& date) const {
    for (auto it = generations_.rbegin(); it != generations_.rend(); ++it)
        if (it->whole && it->date == date) return &*it;
    return nullptr;
}

const KeptGeneration* KeptGenerations::named(const std::string& folder) const {
    for (const KeptGeneration& kept : generations_)
        if (kept.folder == folder) return &kept;
    return nullptr;
}

Status KeptGenerations::makeFolder(const std::string& folder) {
    const std::string& history = board_.names().history;
    FileInfo users;
    if (Status s = fs_.lookUp(board_.names().live[0], users); !s.ok()) return s;
    const std::uint32_t mode = folderMode(users.mode);
    FileInfo info;
    if (Status s = fs_.lookUp(history, info); !s.ok()) {
        if (!s.notFound()) return s;
        s = fs_.createDirectory(history);
        if (s.ok()) s = fs_.shareDirectory(history, users, mode);
        if (s.ok()) s = fs_.syncDirectory(".");
        if (!s.ok()) return s;
    }
    const std::string path = pathIn(folder, nullptr);
    Status s = fs_.lookUp(path, info);
    // Made by a run that stopped before it synced QUILLM.HIS: its entry is made durable now,
    // before anything is moved in, as for a folder made here.
    if (s.ok()) return fs_.syncDirectory(history);
    if (!s.notFound()) return s;
    s = fs_.createDirectory(path);
    if (s.ok()) s = fs_.shareDirectory(path, users, mode);
    if (s.ok()) s = fs_.syncDirectory(history);
    return s;
}

Status KeptGenerations::holdsOnly(const std::string& folder, const Manifest& previous,
                                  bool& holds) {
    holds = false;
    std::vector<std::string> names;
    if (Status s = fs_.listDirectory(pathIn(folder, nullptr), names); !s.ok()) return s;
    for (const std::string& name : names) {
        const std::string path = pathIn(folder, nullptr) + "\\" + name;
        if (equalIgnoringCase(name, kManifest)) {
            ManifestStore store(fs_, path, board_.names().live[0]);
            std::optional<Manifest> found;
            if (UpdateStop stop = store.read(found); stop.stopped())
                return Status::failure(stop.problems.front());
            if (!found || !sameRecord(*found, previous)) return Status();
            continue;
        }
        // By content as well as by identity: a board copied with cp -a moved part-way is
        // finished like any other.
        bool ours = false;
        for (std::size_t i = 0; !ours && i < kRecordFiles.size(); ++i) {
            if (!equalIgnoringCase(name, kRecordFiles[i].live)) continue;
            if (Status s = holdsRecorded(fs_, path, previous.backups[i], ours); !s.ok()) return s;
        }
        if (!ours) return Status();
    }
    holds = true;
    return Status();
}

Status KeptGenerations::moveUnderWay(const Manifest& previous, bool& underWay) {
    underWay = false;
    bool missing = false;
    if (Status s = backupsPartlyGone(missing); !s.ok() || !missing) return s;
    // Every folder of its date, whatever numbers are missing below it: restores remove the
    // folders they empty, and a move is filed after the highest.
    std::vector<std::string> names;
    if (Status s = fs_.listDirectory(board_.names().history, names); !s.ok())
        return s.notFound() ? Status() : s;
    for (const std::string& folder : names) {
        const auto dated = datedFolder(folder);
        if (!dated || dated->first != previous.dateOfGeneration()) continue;
        if (Status s = moveBegunInto(folder, previous, underWay); !s.ok() || underWay) return s;
    }
    return Status();
}

Status KeptGenerations::backupsPartlyGone(bool& gone) {
    // A .BAK file gone, or one of two names of a file (the rename fell back to a hard link and
    // a stop came before the old name went): a restore or a rewrite through it would change
    // the kept copy too.
    gone = false;
    for (const std::string& backup : board_.names().backup) {
        FileInfo info;
        Status s = fs_.lookUp(backup, info);
        if (!s.ok() && !s.notFound()) return s;
        gone = gone || !s.ok() || (info.regular && info.links > 1);
    }
    return Status();
}

Status KeptGenerations::moveBegunInto(const std::string& folder, const Manifest& previous,
                                      bool& begun) {
    begun = false;
    bool holds = false;
    Status s;
    if (!realFolder(folder, s)) return s;
    if (s = holdsOnly(folder, previous, holds); !s.ok() || !holds) return s;
    for (const RecordFilePair& pair : kRecordFiles) {
        bool there = false;
        if (s = fs_.lookFor(pathIn(folder, pair.live), there); !s.ok()) return s;
        if (there) {
            begun = true;
            return Status();
        }
    }
    return Status();
}

UpdateStop KeptGenerations::keep(const Manifest& previous, std::string& folder) {
    if (UpdateStop stop = chooseFolder(previous, folder); stop.stopped()) return stop;
    if (Status s = makeFolder(folder); !s.ok())
        return UpdateStop::notStarted("Unable to create " + shown(folder) + ": " + s.text());
    // The manifest first: a folder whose files came without it would be no generation.
    if (UpdateStop stop = fileRecordIn(folder, previous); stop.stopped()) return stop;
    return moveBackupsInto(folder, previous);
}

UpdateStop KeptGenerations::chooseFolder(const Manifest& previous, std::string& folder) {
    folder.clear();
    // Filed after every folder of its date, so that the highest name of a date is the one filed
    // last, whatever was removed below it since; or in the folder a run cut short began.
    std::vector<std::string> names;
    if (Status s = fs_.listDirectory(board_.names().history, names); !s.ok() && !s.notFound())
        return UpdateStop::notStarted(std::string("Unable to read ") + kHistory + ": " + s.text());
    unsigned highest = 0;
    for (const std::string& name : names) {
        const auto dated = datedFolder(name);
        if (!dated || dated->first != previous.dateOfGeneration()) continue;
        highest = std::max(highest, dated->second);
        bool holds = false;
        Status s;
        if (realFolder(name, s)) s = holdsOnly(name, previous, holds);
        if (!s.ok())
            return UpdateStop::notStarted("Unable to open " + shown(name) + ": " + s.text());
        if (holds) folder = name;
    }
    if (folder.empty() && highest < kMostOfADate)
        folder = keptFolderName(previous.dateOfGeneration(), highest + 1);
    if (folder.empty())
        return UpdateStop::notStarted(std::string("Unable to start: ") + kHistory +
                                      " already holds 999 generations of " +
                                      previous.dateOfGeneration());
    return {};
}

UpdateStop KeptGenerations::fileRecordIn(const std::string& folder, const Manifest& previous) {
    ManifestStore store(fs_, pathIn(folder, kManifest), board_.names().live[0]);
    std::optional<Manifest> written;
    if (UpdateStop stop = store.read(written); stop.stopped()) return stop;
    // Filed after every generation QUILLM.HIS holds; a move an earlier version began is
    // numbered as it is finished.
    if (written && sameRecord(*written, previous) && written->filed != 0) return {};
    Manifest filed = previous;
    filed.filed = 1;
    for (const KeptGeneration& kept : generations_)
        if (kept.manifest) filed.filed = std::max(filed.filed, kept.manifest->filed + 1);
    if (Status s = store.write(filed); !s.ok())
        return UpdateStop::notStarted("Unable to write " + shown(folder) + "\\" + kManifest + ": " +
                                      s.text());
    return {};
}

UpdateStop KeptGenerations::moveBackupsInto(const std::string& folder, const Manifest& previous) {
    auto failed = [&](const std::string& what, const Status& s) {
        return UpdateStop::notStarted("Unable to " + what + ": " + s.text());
    };
    std::vector<std::size_t> moved;
    for (std::size_t i = 0; i < kRecordFiles.size(); ++i) {
        const std::string& from = board_.names().backup[i];
        const std::string to = pathIn(folder, kRecordFiles[i].live);
        bool there = false, kept = false, still = false;
        // Only absence means moved already, by a run cut short; a look-up that fails cannot
        // tell, and the moves made are taken back.
        Status s = fs_.lookFor(from, there);
        if (s.ok() && there) s = holdsRecorded(fs_, to, previous.backups[i], kept);
        if (s.ok() && kept) s = holdsRecorded(fs_, from, previous.backups[i], still);
        if (!s.ok()) {
            putBack(folder, moved);
            return failed(std::string("open ") + kRecordFiles[i].backup, s);
        }
        if (!there) continue;
        // Moved by a run cut short before the directory lost the old name: the same file, or
        // the same bytes on a copied board, under two names, of which the old one goes.
        if (kept && still) {
            if (s = fs_.deleteFile(from); !s.ok())
                return failed(std::string("remove ") + kRecordFiles[i].backup, s);
            continue;
        }
        if (s = fs_.renameNoReplace(from, to); !s.ok()) {
            putBack(folder, moved);
            return failed(std::string("rename ") + kRecordFiles[i].backup + " to " + shown(folder) +
                              "\\" + kRecordFiles[i].live,
                          s);
        }
        moved.push_back(i);
    }
    // The folder gains its names before the directory loses them.
    Status s = fs_.syncDirectory(pathIn(folder, nullptr));
    if (s.ok()) s = fs_.syncDirectory(".");
    if (!s.ok()) return failed("sync " + shown(folder), s);
    return {};
}

void KeptGenerations::putBack(const std::string& folder, const std::vector<std::size_t>& moved) {
    // Back where they were: the manifest at the top still names them so.
    for (auto it = moved.rbegin(); it != moved.rend(); ++it)
        (void)fs_.renameNoReplace(pathIn(folder, kRecordFiles[*it].live),
                                  board_.names().backup[*it]);
}

UpdateStop KeptGenerations::keepUnrecorded() {
    std::vector<std::size_t> present;
    for (std::size_t i = 0; i < kRecordFiles.size(); ++i) {
        bool there = false;
        if (Status s = fs_.lookFor(board_.names().backup[i], there); !s.ok())
            return UpdateStop::notStarted(std::string("Unable to open ") + kRecordFiles[i].backup +
                                          ": " + s.text());
        if (there) present.push_back(i);
    }
    if (present.empty()) return {};
    std::string folder = board_.created(kUnrecorded);
    std::vector<std::string> names;
    if (fs_.listDirectory(board_.names().history, names).ok())
        for (const std::string& name : names)
            if (equalIgnoringCase(name, kUnrecorded)) folder = name;
    auto failed = [&](const std::string& what, const Status& s) {
        return UpdateStop::notStarted("Unable to " + what + ": " + s.text());
    };
    if (Status s = makeFolder(folder); !s.ok()) return failed("create " + shown(kUnrecorded), s);
    for (std::size_t i : present) {
        const std::string to = pathIn(folder, kRecordFiles[i].backup);
        // Only the latest set is kept: a file of the same name is the older one.
        bool older = false;
        if (Status s = fs_.lookFor(to, older); !s.ok())
            return failed(std::string("open ") + shown(kUnrecorded) + "\\" + kRecordFiles[i].backup,
                          s);
        if (older) {
            if (Status s = fs_.deleteFile(to); !s.ok())
                return failed(
                    std::string("remove ") + shown(kUnrecorded) + "\\" + kRecordFiles[i].backup, s);
        }
        if (Status s = fs_.renameNoReplace(board_.names().backup[i], to); !s.ok())
            return failed(std::string("rename ") + kRecordFiles[i].backup + " to " +
                              shown(kUnrecorded) + "\\" + kRecordFiles[i].backup,
                          s);
    }
    Status s = fs_.syncDirectory(pathIn(folder, nullptr));
    if (s.ok()) s = fs_.syncDirectory(".");
    if (!s.ok()) return failed("sync " + shown(kUnrecorded), s);
    return {};
}

void KeptGenerations::removeEmptied(const std::string& folder, std::vector<std::string>& notices) {
    const std::string path = pathIn(folder, nullptr);
    // Gone already: a run cut short removed it, and the next one finishes the rest.
    bool there = false;
    Status s = fs_.lookFor(path, there);
    if (s.ok() && !there) return;
    // The files that left it are gone from it on the disk too before it goes.
    if (s.ok()) s = fs_.syncDirectory(path);
    bool record = false;
    if (s.ok()) s = fs_.lookFor(pathIn(folder, kManifest), record);
    if (s.ok() && record) s = fs_.deleteFile(pathIn(folder, kManifest));
    if (s.ok()) s = fs_.removeDirectory(path);
    if (s.ok()) s = fs_.syncDirectory(board_.names().history);
    if (!s.ok()) notices.push_back("Unable to remove " + shown(folder) + ": " + s.text());
}

std::size_t KeptGenerations::wholeCount() const {
    std::size_t whole = 0;
    for (const KeptGeneration& kept : generations_)
        whole += kept.whole;
    return whole;
}

std::vector<KeptGeneration> KeptGenerations::foreseePrune(const Manifest* moved,
                                                          std::size_t count) const {
    std::vector<KeptGeneration> whole;
    for (const KeptGeneration& kept : generations_)
        if (kept.whole) whole.push_back(kept);
    if (moved) {
        // Filed after every folder of its date, as keep() files it.
        unsigned highest = 0;
        for (const KeptGeneration& kept : generations_)
            if (kept.date == moved->dateOfGeneration()) highest = std::max(highest, kept.number);
        for (const std::string& name : notFolders_)
            if (const auto dated = datedFolder(name);
                dated && dated->first == moved->dateOfGeneration())
                highest = std::max(highest, dated->second);
        KeptGeneration next;
        next.date = moved->dateOfGeneration();
        next.number = highest + 1;
        next.folder = keptFolderName(next.date, next.number);
        next.manifest = *moved;
        next.whole = true;
        whole.push_back(std::move(next));
        std::stable_sort(whole.begin(), whole.end(), [](const auto& a, const auto& b) {
            return std::tie(a.date, a.number) < std::tie(b.date, b.number);
        });
    }
    if (whole.size() <= count) return {};
    whole.resize(whole.size() - count);
    return whole;
}

std::vector<KeptGeneration> KeptGenerations::prune(std::size_t count,
                                                   std::vector<std::string>& notices) {
    std::vector<const KeptGeneration*> whole;
    for (const KeptGeneration& kept : generations_)
        if (kept.whole) whole.push_back(&kept);
    // One that cannot go stops no other: the newest `count` stay, and every older one goes
    // where it can.
    std::vector<KeptGeneration> removed;
    for (std::size_t i = 0; i + count < whole.size(); ++i) {
        const std::string& folder = whole[i]->folder;
        if (Status s = pruneFolder(folder); !s.ok()) {
            notices.push_back("Unable to remove " + shown(folder) + ": " + s.text());
        } else {
            removed.push_back(*whole[i]);
        }
    }
    return removed;
}

Status KeptGenerations::pruneFolder(const std::string& folder) {
    const std::string& history = board_.names().history;
    pruning_ = board_.created(kPruning);
    // Renamed first, and the rename made durable: a prune cut short then leaves a folder
    // that says it is being removed, never a generation with files missing.
    Status s = fs_.renameNoReplace(pathIn(folder, nullptr), pathIn(pruning_, nullptr));
    if (s.ok()) s = fs_.syncDirectory(history);
    if (!s.ok()) {
        pruning_.clear();
        return s;
    }
    return removePruning();
}

Status KeptGenerations::removePruning() {
    const std::string path = pathIn(pruning_, nullptr);
    std::vector<std::string> names;
    Status s = fs_.listDirectory(path, names);
    // Each name inside is removed as it is: a link goes, never what it names.
    for (std::size_t i = 0; s.ok() && i < names.size(); ++i)
        s = fs_.deleteFile(path + "\\" + names[i]);
    if (s.ok()) s = fs_.removeDirectory(path);
    if (s.ok()) s = fs_.syncDirectory(board_.names().history);
    if (s.ok()) pruning_.clear();
    return s;
}

void KeptGenerations::finishPrune(std::vector<std::string>& notices) {
    if (pruning_.empty()) return;
    if (Status s = removePruning(); !s.ok())
        notices.push_back("Unable to remove " + shown(pruning_) + ": " + s.text());
}

}  // namespace quill
