// A board in the in-memory file system, for the suites that run the program in-process: laid
// out from a user base, and read back whole.
#pragma once

#include <string>

#include "platform/testing/memory_file_system.h"
#include "support/generations.h"
#include "support/user_base_builder.h"

namespace quill::testing {

// The three record files of `base` and a CONFIG.RA naming `directory` for the bulletins.
inline void layOutBoard(MemoryFileSystem& fs, const UserBaseImage& base,
                        const std::string& directory = "") {
    fs.addFile("USERS.BBS", base.users);
    fs.addFile("LASTREAD.BBS", base.lastRead);
    fs.addFile("COMBINED.BBS", base.combined);
    fs.addFile("CONFIG.RA", makeConfig(directory));
}

// The live record files alone, over what they held.
inline void putLiveFiles(MemoryFileSystem& fs, const UserBaseImage& live) {
    fs.addFile("USERS.BBS", live.users);
    fs.addFile("LASTREAD.BBS", live.lastRead);
    fs.addFile("COMBINED.BBS", live.combined);
}

// Every file of the board, by its path.
inline Files filesOf(const MemoryFileSystem& fs) {
    Files all;
    for (const std::string& name : fs.fileNames())
        all[name] = *fs.contents(name);
    return all;
}

// The directories with operations no sync has made durable yet, and how many of them.
inline std::string describePending(const MemoryFileSystem& fs) {
    std::string text;
    for (const auto& [dir, count] : fs.pendingByDirectory())
        text += (text.empty() ? "" : ", ") +
                (dir.empty() ? "the board's directory" : "'" + dir + "'") + " " +
                std::to_string(count);
    return text.empty() ? "nothing" : text;
}

}  // namespace quill::testing
