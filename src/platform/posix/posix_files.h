// The open files of the POSIX host: a record file read in blocks, an output written through
// its buffer, and what fstat says of either.
#pragma once

#include <sys/stat.h>

#include <memory>

#include "platform/file_system.h"

namespace quill {

FileInfo infoOf(const struct stat& st);
Status describeDescriptor(int fd, FileInfo& info);
// Clears O_NONBLOCK, with which every file is opened (a FIFO must not hold the open): closes
// `fd` where that fails.
Status blocking(int fd);
// Files over open descriptors, which they close.
std::unique_ptr<InputFile> posixInputFile(int fd);
std::unique_ptr<OutputFile> posixOutputFile(int fd, OutputMode mode);

}  // namespace quill
