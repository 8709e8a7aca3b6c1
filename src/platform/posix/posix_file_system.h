// What the POSIX file system offers beyond host.h: its rename fallback, for tests. Its files are
// unbuffered system calls under our own buffers, so that every error of write, fsync and close
// reaches the caller.
#pragma once

#include <string>

#include "platform/file_system.h"

namespace quill {

// The rename that never replaces, for file systems without RENAME_NOREPLACE: a hard link,
// which fails with EEXIST when `to` is taken, then the removal of `from`. Should that removal
// fail, the link is taken back, so no file is left under two names.
Status renameByLink(const std::string& from, const std::string& to);

}  // namespace quill
