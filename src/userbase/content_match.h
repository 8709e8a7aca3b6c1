// Whether a file is the one a record names: the same file unchanged (identity, size and time),
// or else, as on a board copied with cp -a or brought back from a backup, the same size and
// digest. Every match of a .BAK file or a kept file to a record is made this way.
#pragma once

#include <string>

#include "platform/file_system.h"
#include "userbase/generation_record.h"

namespace quill {

// How sure the match must be.
enum class Match {
    kIdentity,  // the same file unchanged is enough; the bytes are read only when it is not
    kBytes,     // the bytes are read whenever the record has their digest, as a restore does
};

// `holds` says whether `path` is a regular file that is `recorded`. Absence is no failure; a
// look-up or read that fails otherwise is.
Status holdsRecorded(FileSystem& fs, const std::string& path, const FileIdentity& recorded,
                     bool& holds, Match match = Match::kIdentity);

}  // namespace quill
