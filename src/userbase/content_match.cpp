#include "userbase/content_match.h"

namespace quill {

Status holdsRecorded(FileSystem& fs, const std::string& path, const FileIdentity& recorded,
                     bool& holds) {
    holds = false;
    FileInfo info;
    if (Status s = fs.lookUp(path, info); !s.ok()) return s.notFound() ? Status() : s;
    if (!info.regular) return Status();
    if (recorded.unchangedIn(info)) {
        holds = true;
        return Status();
    }
    // Another inode or time: the bytes decide, read only then.
    if (!recorded.digest || recorded.size != info.size) return Status();
    auto opened = fs.openForReading(path, FinalLink::kRefuse);
    if (!opened.file) return opened.status;
    std::uint64_t digest = 0;
    if (Status s = opened.file->readToEnd(digest); !s.ok()) return s;
    holds = recorded.sameContent(info.size, digest);
    return Status();
}

}  // namespace quill
