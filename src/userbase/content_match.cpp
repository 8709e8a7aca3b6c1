#include "userbase/content_match.h"

namespace quill {

Status holdsRecorded(FileSystem& fs, const std::string& path, const FileIdentity& recorded,
                     bool& holds, Match match) {
    holds = false;
    FileInfo info;
    if (Status s = fs.lookUp(path, info); !s.ok()) return s.notFound() ? Status() : s;
    if (!info.regular) return Status();
    // A file edited in place within one step of its time keeps its identity: only the bytes
    // tell, and where they must, they are read.
    if (recorded.unchangedIn(info) && (match == Match::kIdentity || !recorded.digest)) {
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
