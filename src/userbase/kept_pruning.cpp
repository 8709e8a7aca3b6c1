// What --keep removes from QUILLM.HIS, and a folder a restore emptied.
#include <algorithm>

#include "text/dos_names.h"
#include "text/printable.h"
#include "userbase/board_names.h"
#include "userbase/content_match.h"
#include "userbase/generation_record_store.h"
#include "userbase/kept_generations.h"
#include "userbase/record_files.h"

namespace quill {

void KeptGenerations::removeEmptied(const std::string& folder, std::vector<std::string>& notices) {
    const std::string path = pathIn(folder, nullptr);
    // Gone already: a run cut short removed it, and the next one finishes the rest.
    bool there = false;
    Status s = fs_.lookFor(path, there);
    if (s.ok() && !there) return;
    // The files that left it are gone from it on the disk too before it goes.
    if (s.ok()) s = fs_.syncDirectory(path);
    bool record = false;
    if (s.ok()) s = fs_.lookFor(pathIn(folder, kGenerationRecord), record);
    if (s.ok() && record) s = fs_.deleteFile(pathIn(folder, kGenerationRecord));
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

std::vector<KeptGeneration> KeptGenerations::foreseePrune(const GenerationRecord* moved,
                                                          std::size_t count) const {
    std::vector<KeptGeneration> whole;
    for (const KeptGeneration& kept : generations_)
        if (kept.whole) whole.push_back(kept);
    if (moved) {
        // Filed after every folder of its date, as file() files it.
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
        next.generationRecord = *moved;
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
