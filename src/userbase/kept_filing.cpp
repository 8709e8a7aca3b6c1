// Filing a generation into QUILLM.HIS: its folder, its record first, then its files; and a
// move a stop cut short, finished.
#include <algorithm>

#include "text/dos_names.h"
#include "text/printable.h"
#include "userbase/board_names.h"
#include "userbase/content_match.h"
#include "userbase/generation_record_store.h"
#include "userbase/kept_generations.h"
#include "userbase/record_files.h"

namespace quill {
namespace {

// The permission bits of a folder that holds copies of files of `mode`: search wherever read
// is given, so that whoever may read the user base may open its kept generations.
std::uint32_t folderMode(std::uint32_t mode) {
    mode &= 0777;
    return mode | ((mode & 0444) >> 2);
}

}  // namespace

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

Status KeptGenerations::moveUnderWay(const GenerationRecord& previous, bool& underWay) {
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

Status KeptGenerations::moveBegunInto(const std::string& folder, const GenerationRecord& previous,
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

UpdateStop KeptGenerations::file(const GenerationRecord& previous, std::string& folder) {
    if (UpdateStop stop = chooseFolder(previous, folder); stop.stopped()) return stop;
    if (Status s = makeFolder(folder); !s.ok())
        return UpdateStop::notStarted("Unable to create " + shown(folder) + ": " + s.text());
    // The generation record first: a folder whose files came without it would be no generation.
    if (UpdateStop stop = fileRecordIn(folder, previous); stop.stopped()) return stop;
    return moveBackupsInto(folder, previous);
}

UpdateStop KeptGenerations::chooseFolder(const GenerationRecord& previous, std::string& folder) {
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

UpdateStop KeptGenerations::fileRecordIn(const std::string& folder,
                                         const GenerationRecord& previous) {
    GenerationRecordStore store(fs_, pathIn(folder, kGenerationRecord), board_.names().live[0]);
    std::optional<GenerationRecord> written;
    if (UpdateStop stop = store.read(written); stop.stopped()) return stop;
    // Filed after every generation QUILLM.HIS holds; a move an earlier version began is
    // numbered as it is finished.
    if (written && sameRecord(*written, previous) && written->filed != 0) return {};
    GenerationRecord filed = previous;
    filed.filed = 1;
    for (const KeptGeneration& kept : generations_)
        if (kept.generationRecord)
            filed.filed = std::max(filed.filed, kept.generationRecord->filed + 1);
    // Made durable by the sync of the folder after the moves, which follow it in the same
    // folder: until then the record at the top still names the .BAK files where they were.
    if (Status s = store.write(filed, GenerationRecordStore::OnFailure::kRemove,
                               GenerationRecordStore::FolderSync::kByCaller);
        !s.ok())
        return UpdateStop::notStarted("Unable to write " + shown(folder) + "\\" +
                                      kGenerationRecord + ": " + s.text());
    return {};
}

UpdateStop KeptGenerations::moveBackupsInto(const std::string& folder,
                                            const GenerationRecord& previous) {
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
    // The folder gains its names, and its record, before the directory loses them.
    Status s = fs_.syncDirectory(pathIn(folder, nullptr));
    if (s.ok()) s = fs_.syncDirectory(".");
    if (!s.ok()) return failed("sync " + shown(folder), s);
    return {};
}

void KeptGenerations::putBack(const std::string& folder, const std::vector<std::size_t>& moved) {
    // Back where they were: the generation record at the top still names them so.
    for (auto it = moved.rbegin(); it != moved.rend(); ++it)
        (void)fs_.renameNoReplace(pathIn(folder, kRecordFiles[*it].live),
                                  board_.names().backup[*it]);
}

UpdateStop KeptGenerations::fileUnrecorded() {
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

}  // namespace quill
