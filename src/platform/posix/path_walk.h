// Paths walked through descriptors, as careful tools walk a directory other users can write:
// each folder is opened from the one before it without following a symbolic link, so that no
// name is looked up twice and a link swapped in between two calls leads nowhere. A link is
// followed only where the running user or the owner of the folder that holds it made it (the
// kernel's protected-symlinks rule); any other fails with kUntrustedLink (file_system.h).
#pragma once

#include <sys/stat.h>

#include <string>
#include <utility>

#include "platform/file_system.h"
#include "platform/status.h"

namespace quill {

// An open descriptor, closed when dropped; -1 for none, AT_FDCWD for the current directory
// (never closed).
class Descriptor {
  public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor();
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_ = -1;
};

// Where a path's last name is: the folder that holds it, open, and the name in it ("." when
// the path names a folder itself, as "TXT/" does).
struct Place {
    Descriptor folder;
    std::string name;
};

enum class LastLink {
    kLeave,   // the last name is taken as it is, a link too (lstat, unlink, rename, create)
    kFollow,  // a link there is followed, under the same rule as the folders above it
};

// Walks `path` ("/" between names, relative to the current directory or absolute) to the
// folder of its last name. Fails with the error of the first folder that cannot be opened, or
// with `kUntrustedLink`.
Status walkTo(const std::string& path, LastLink last, Place& place);

// What the folder `folder` (a descriptor, or AT_FDCWD) is.
Status statFolder(int folder, struct stat& st);

// Makes `folder` a descriptor of its own where it is AT_FDCWD, for the calls that take no
// AT_FDCWD (fstatvfs).
Status holdFolder(Descriptor& folder);

// Opens what `path` names with `flags` (O_NOFOLLOW is always added: a link at the last name
// is followed only by the walk, with kFollow). `mode` for O_CREAT.
Status openAt(const std::string& path, LastLink last, int flags, Descriptor& opened,
              unsigned mode = 0666);

}  // namespace quill
