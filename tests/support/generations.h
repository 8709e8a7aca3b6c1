// Where a generation of the user base can be found after a stop: the checks the stop walks
// make, over a directory's files by name, for the pairs of the program's own table.
#pragma once

#include <iterator>
#include <map>
#include <string>

#include "support/user_base_builder.h"
#include "userbase/record_files.h"

namespace quill::testing {

using Files = std::map<std::string, std::string>;

inline const std::string* recordsOf(const UserBaseImage& generation, std::size_t pair) {
    const std::string* records[] = {&generation.users, &generation.lastRead, &generation.combined};
    return records[pair];
}

// Whether every pair's records of `generation` are found under X.BBS, X.BAK or MAINT.TMP, or
// kept in a folder of QUILLM.HIS under either of the pair's names.
inline bool generationFound(const Files& files, const UserBaseImage& generation) {
    auto endsWith = [](const std::string& name, const std::string& tail) {
        return name.size() > tail.size() &&
               name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
    };
    for (std::size_t i = 0; i < kRecordFiles.size(); ++i) {
        bool found = false;
        for (const auto& [name, bytes] : files) {
            const bool named = name == kRecordFiles[i].live || name == kRecordFiles[i].backup ||
                               name == kSwapTemporary ||
                               (name.rfind(kHistory, 0) == 0 &&
                                (endsWith(name, std::string("/") + kRecordFiles[i].live) ||
                                 endsWith(name, std::string("/") + kRecordFiles[i].backup)));
            if (named && bytes == *recordsOf(generation, i)) found = true;
        }
        if (!found) return false;
    }
    return true;
}

// The files but those of QUILLM.HIS\UNRECORD: a generation found only there is lost to
// --restore.
inline Files withoutUnrecorded(Files files) {
    for (auto it = files.begin(); it != files.end();)
        it = it->first.rfind(std::string(kHistory) + "/UNRECORD/", 0) == 0 ? files.erase(it)
                                                                           : std::next(it);
    return files;
}

// The three live files, an empty text for one that is missing.
inline UserBaseImage liveGeneration(const Files& files) {
    auto get = [&files](const char* name) {
        auto it = files.find(name);
        return it == files.end() ? std::string() : it->second;
    };
    return {get(kRecordFiles[0].live), get(kRecordFiles[1].live), get(kRecordFiles[2].live)};
}

inline bool sameGeneration(const UserBaseImage& a, const UserBaseImage& b) {
    return a.users == b.users && a.lastRead == b.lastRead && a.combined == b.combined;
}

// Every live name is there, or MAINT.TMP holds the one that is not.
inline bool liveNamesPresent(const Files& files) {
    if (files.count(kSwapTemporary)) return true;
    for (const RecordFilePair& pair : kRecordFiles)
        if (!files.count(pair.live)) return false;
    return true;
}

}  // namespace quill::testing
