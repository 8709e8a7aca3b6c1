// The real file system: unbuffered system calls under our own buffers, so that every error of
// write, fsync and close reaches the caller.
#pragma once

#include <memory>

#include "platform/file_system.h"

namespace quill {

std::unique_ptr<FileSystem> makePosixFileSystem();

}  // namespace quill
