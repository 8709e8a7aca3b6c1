// The names of one run's files as the directory spells them, found as DOS finds them: the
// record files, MAINT.TMP, QUILLM.GEN and CONFIG.RA beside them, and each report's path. A file
// the run creates takes the case of what it belongs to: the .BAK of users.bbs is users.bak,
// and the program's own files are in lower case beside a board found in lower case.
#pragma once

#include <string>
#include <vector>

#include "platform/file_system.h"
#include "userbase/record_files.h"

namespace quill {

class BoardNames {
  public:
    // Looks every name up. Empty when done, else the line that stops the run because two
    // entries differ only in case: "Unable to open USERS.BBS: USERS.BBS and users.bbs differ
    // only in case".
    std::string find(FileSystem& fs);

    const UserBaseNames& names() const { return names_; }
    const std::string& configuration() const { return configuration_; }
    // Each report's path as the run would open it, the paths looked up together, and the line
    // that refuses it when two entries differ only in case (else empty). `names` are the
    // reports' names in messages ("QUILLM.ASC").
    struct Report {
        std::string path, clash;
    };
    std::vector<Report> reportPaths(FileSystem& fs, const std::vector<std::string>& names,
                                    const std::vector<std::string>& paths) const;

    // A name of the program's own, for a file it creates beside USERS.BBS or in QUILLM.HIS.
    std::string created(const char* name) const;

  private:
    UserBaseNames names_ = UserBaseNames::asWritten();
    std::string configuration_ = kConfiguration;
    bool lowerCase_ = false;  // USERS.BBS was found as users.bbs
};

}  // namespace quill
