// The files that make up the user base, named once: every unit that opens, swaps, checks or
// tests them reads this table. Each pair is a live file the BBS uses and the .BAK file that
// receives the rewritten records and, after the swap, keeps the previous generation.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "userbase/records.h"

namespace quill {

struct RecordFilePair {
    const char* live;    // "USERS.BBS"
    const char* backup;  // "USERS.BAK"
    std::size_t recordSize;
};

// In the order they are read, opened and swapped.
inline constexpr std::array<RecordFilePair, 3> kRecordFiles = {{
    {"USERS.BBS", "USERS.BAK", kUserRecordSize},
    {"LASTREAD.BBS", "LASTREAD.BAK", kLastReadRecordSize},
    {"COMBINED.BBS", "COMBINED.BAK", kCombinedRecordSize},
}};

// The name each live file passes through during the swap.
inline constexpr const char* kSwapTemporary = "MAINT.TMP";
// The generation record: what the .BAK files hold, and whether a swap is under way (generation
// record.h).
inline constexpr const char* kGenerationRecord = "QUILLM.GEN";
inline constexpr const char* kConfiguration = "CONFIG.RA";
// The folder of the kept generations (kept_generations.h).
inline constexpr const char* kHistory = "QUILLM.HIS";
// Stands in for the directory's lock where the file system keeps none.
inline constexpr const char* kLockFile = "QUILLM.LCK";

// The paths one run uses for those files, index by index as in kRecordFiles. Messages keep
// the names above; the paths are what the directory holds.
struct UserBaseNames {
    std::array<std::string, 3> live, backup;
    std::string temporary, generationRecord, history;

    static UserBaseNames asWritten() {
        UserBaseNames names;
        for (std::size_t i = 0; i < kRecordFiles.size(); ++i) {
            names.live[i] = kRecordFiles[i].live;
            names.backup[i] = kRecordFiles[i].backup;
        }
        names.temporary = kSwapTemporary;
        names.generationRecord = kGenerationRecord;
        names.history = kHistory;
        return names;
    }
};

}  // namespace quill
