/*
 * Sorts the entries of the history folder into dated generations, the unrecorded folder, a prune
 * cut short and names that are no real folder, then answers questions about them. look() must run
 * first: it refills the members that newest(), newestOf() and named() read, and the pointers those
 * return die with the next look(). Each dated name goes through datedFolder(), realFolder() and
 * lookAtKept(), and the result is sorted by date and number, an order the lookups and prune() rely
 * on. A disk error other than absence generally stops the look instead of passing for a damaged
 * folder.
 */
#include "userbase/kept_generations.h"

#include <algorithm>
#include <tuple>

#include "text/dos_names.h"
#include "text/printable.h"
#include "userbase/board_names.h"
#include "userbase/content_match.h"
#include "userbase/generation_record_store.h"
#include "userbase/iso_date.h"
#include "userbase/record_files.h"

namespace quill {
// Accepts just the spelling keptFolderName() produces, so a generation has one name: "20261219" is
// number 1, "20261219.2" number 2, while "20261219.1" and "20261219.02" are refused.
std::optional<std::pair<std::string, unsigned>> datedFolder(const std::string& name) {
    if (name.size() < 8) return std::nullopt;
    for (std::size_t i = 0; i < 8; ++i)
        if (name[i] < '0' || name[i] > '9') return std::nullopt;
    const std::string date = name.substr(0, 4) + "-" + name.substr(4, 2) + "-" + name.substr(6, 2);
    // Eight digits are not enough: dayCountOf() must take them as a date too, or the entry is left
    // to the sysop.
    if (!dayCountOf(date)) return std::nullopt;
    if (name.size() == 8) return std::pair{date, 1u};
    // Lengths 10 to 12 leave one to three digits after the dot, so the sum below cannot overflow.
    // The length is tested before name[9] is read.
    if (name[8] != '.' || name.size() > 12 || name.size() < 10 || name[9] == '0')
        return std::nullopt;
    unsigned number = 0;
    for (std::size_t i = 9; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return std::nullopt;
        // For ".12" this goes 0, 1, 12.
        number = number * 10 + static_cast<unsigned>(name[i] - '0');
    }
    if (number < 2 || number > kMostOfADate) return std::nullopt;
    return std::pair{date, number};
}

// Built by appending: GCC 12 takes the concatenations for overlapping copies (-Wrestrict).
std::string keptFolderName(const std::string& date, unsigned number) {
    std::string name;
    // Takes the digits around the dashes, so `date` must be in the ten-character form:
    // "2026-12-19" with number 2 gives "20261219.2". A string shorter than eight characters makes
    // append() throw.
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
    // A null name asks for the folder itself, and no listing is made.
    if (!name) return path;
    // The name as the folder spells it: exactly, else its one entry equal ignoring case.
    std::string spelt = board_.created(name);
    std::vector<std::string> entries;
    // Listed afresh on each call, so the answer follows files moved in or out meanwhile. If the
    // listing fails, the name a new file would get is used.
    if (fs_.listDirectory(path, entries).ok()) {
        std::vector<std::string> alike;
        for (const std::string& entry : entries) {
            if (entry == name || entry == spelt) {
                alike = {entry};
                break;
            }
            if (equalIgnoringCase(entry, name)) alike.push_back(entry);
        }
        // Two entries differing only in case, such as "users.bbs" and "Users.bbs" for "USERS.BBS",
        // are ambiguous: neither is picked and the created name stands.
        if (alike.size() == 1) spelt = alike[0];
    }
    return path.append(1, '\\').append(spelt);
}

// False has two meanings, told apart by `s`: with `s` ok the entry exists but is no real folder
// here; with `s` failed, absence included, nothing was learnt about it.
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
        // No history folder yet is a normal start.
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
    // Disk order varies between hosts; sorting makes the outcome and the order of notFolders_
    // repeatable.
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
            // UNRECORD has one fixed name, so something else in its place stops the run. Other
            // such names are noted and passed over, though foreseePrune() still counts their
            // numbers as taken.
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
        // `dated` holds a value here: names without one were skipped above or handled as UNRECORD
        // or PRUNING.
        if (UpdateStop stop = lookAtKept(name, dated->first, dated->second); stop.stopped())
            return stop;
    }
    // Numbers are compared as numbers: by name "20261219.10" would come before "20261219.2".
    std::sort(generations_.begin(), generations_.end(),
              [](const KeptGeneration& a, const KeptGeneration& b) {
                  return std::tie(a.date, a.number) < std::tie(b.date, b.number);
              });
    return {};
}

// A damaged folder is still listed, with `whole` false, so its number stays taken while newest()
// and prune() pass it by.
UpdateStop KeptGenerations::lookAtKept(const std::string& name, const std::string& date,
                                       unsigned number) {
    KeptGeneration kept;
    kept.folder = name;
    kept.date = date;
    kept.number = number;
    GenerationRecordStore store(fs_, pathIn(name, kGenerationRecord), board_.names().live[0]);
    // The code below depends on the wording of the store's message: "not a regular file" marks
    // damage, and the text from the first colon on is reused after the folder's own path. Without
    // a colon, substr() would throw.
    std::optional<GenerationRecord> found;
    // A record that is no regular file makes the folder damaged; one that cannot be read
    // is no answer, and taking the folder for damaged would let a restore take an older
    // generation than the one asked for.
    if (UpdateStop stop = store.read(found);
        stop.stopped() && stop.problems.front().find("not a regular file") == std::string::npos)
        return UpdateStop::notStarted(
            "Unable to open " + shown(name) + "\\" + kGenerationRecord +
            stop.problems.front().substr(stop.problems.front().find(':')));
    if (found && found->state == GenerationRecord::State::kPreviousGeneration)
        kept.generationRecord = found;
    // A folder renamed by hand is not the generation its record names.
    kept.whole =
        kept.generationRecord.has_value() && kept.generationRecord->dateOfGeneration() == kept.date;
    // Ends at the first file that fails. An absent file or a different size means damage, any
    // other look-up error stops the run. Contents are not compared: a file recorded at 1580 bytes
    // and found at 1422 is enough to clear `whole`.
    for (std::size_t i = 0; kept.whole && i < kRecordFiles.size(); ++i) {
        FileInfo info;
        const Status entry = fs_.lookUp(pathIn(name, kRecordFiles[i].live), info);
        if (!entry.ok() && !entry.notFound())
            return UpdateStop::notStarted("Unable to open " + shown(name) + "\\" +
                                          kRecordFiles[i].live + ": " + entry.text());
        kept.whole =
            entry.ok() && info.regular && info.size == kept.generationRecord->backups[i].size;
    }
    generations_.push_back(std::move(kept));
    return {};
}

const KeptGeneration* KeptGenerations::newest() const {
    // Filed last, not the highest name, since a generation a restore brought back is filed
    // again under its own, earlier date. Folders filed by an earlier version, which count no
    // order, by the latest run in their record, then by name.
    const KeptGeneration* newest = nullptr;
    // Reads the record without testing for it, so call it on whole generations only; `whole`
    // implies a record.
    auto order = [](const KeptGeneration& g) {
        return std::tie(g.generationRecord->filed, g.generationRecord->swapDate);
    };
    // With >= a tie goes to the later entry, the higher date and number. Null comes back when none
    // is whole.
    for (const KeptGeneration& kept : generations_)
        if (kept.whole && (!newest || order(kept) >= order(*newest))) newest = &kept;
    return newest;
}

const KeptGeneration* KeptGenerations::newestOf(const std::string& date) const {
    // Walks from the highest number down: if 20261219.3 is damaged, 20261219.2 is returned.
    for (auto it = generations_.rbegin(); it != generations_.rend(); ++it)
        if (it->whole && it->date == date) return &*it;
    return nullptr;
}

// Matches the exact spelling and returns damaged folders too, so check `whole` before using the
// record.
const KeptGeneration* KeptGenerations::named(const std::string& folder) const {
    for (const KeptGeneration& kept : generations_)
        if (kept.folder == folder) return &kept;
    return nullptr;
}

Status KeptGenerations::holdsOnly(const std::string& folder, const GenerationRecord& previous,
                                  bool& holds) {
    // Stays false until every entry has passed. An early ok Status is thus a firm no, a failed one
    // no answer, and an empty folder ends as true.
    holds = false;
    std::vector<std::string> names;
    if (Status s = fs_.listDirectory(pathIn(folder, nullptr), names); !s.ok()) return s;
    for (const std::string& name : names) {
        // Joined from the listed name itself, so the very entry found is examined, even where two
        // differ only in case.
        const std::string path = pathIn(folder, nullptr) + "\\" + name;
        if (equalIgnoringCase(name, kGenerationRecord)) {
            GenerationRecordStore store(fs_, path, board_.names().live[0]);
            std::optional<GenerationRecord> found;
            if (UpdateStop stop = store.read(found); stop.stopped())
                return Status::failure(stop.problems.front());
            // A record of another generation settles it: this folder is taken.
            if (!found || !sameRecord(*found, previous)) return Status();
            continue;
        }
        // By content as well as by identity: a board copied with cp -a moved part-way is
        // finished like any other.
        bool ours = false;
        for (std::size_t i = 0; !ours && i < kRecordFiles.size(); ++i) {
            // A file is compared only with the backup recorded for its own live name, so the right
            // content under another file's name does not count.
            if (!equalIgnoringCase(name, kRecordFiles[i].live)) continue;
            if (Status s = holdsRecorded(fs_, path, previous.backups[i], ours); !s.ok()) return s;
        }
        // One foreign entry, such as a sysop's note, is enough for a no. Missing files are not,
        // since a move may have stopped before them.
        if (!ours) return Status();
    }
    holds = true;
    return Status();
}

}  // namespace quill
