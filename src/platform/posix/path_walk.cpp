#include "platform/posix/path_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace quill {

namespace {

// A folder opened only to walk on from: on Linux without the right to read it, as the kernel's
// own walk needs none.
#ifdef O_PATH
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#else
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#endif
// As the kernel allows: more than this many links in one walk is a loop.
constexpr int kMostLinks = 40;

// The names of `path` from its last to its first, "." and empty ones left out: the walk takes
// them off the back.
void pushNames(const std::string& path, std::vector<std::string>& pending) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        std::string name = path.substr(start, end - start);
        if (!name.empty() && name != ".") names.push_back(std::move(name));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    pending.insert(pending.end(), names.rbegin(), names.rend());
}

// A relative walk starts from the process's own hold on its current directory (AT_FDCWD),
// which is what opening "." would give, without the call and the close.
Status openStart(bool absolute, Descriptor& folder) {
    if (!absolute) {
        folder = Descriptor(AT_FDCWD);
        return Status();
    }
    const int fd = ::open("/", kFolderFlags);
    if (fd < 0) return Status::fromErrno(errno);
    folder = Descriptor(fd);
    return Status();
}

// What the entry `name` in `folder` is, when it is a symbolic link the walk may follow: its
// target, in `target`. `isLink` false for anything else. The link is opened itself, so that
// its owner and its target are read from one and the same link.
Status trustedLink(int folder, const std::string& name, bool& isLink, std::string& target) {
    isLink = false;
    struct stat entry {};
#ifdef O_PATH
    Descriptor link(::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (link.get() < 0) return Status::fromErrno(errno);
    if (::fstat(link.get(), &entry) != 0) return Status::fromErrno(errno);
#else
    if (::fstatat(folder, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
        return Status::fromErrno(errno);
#endif
    if (!S_ISLNK(entry.st_mode)) return Status();
    isLink = true;
    struct stat holder {};
    if (Status s = statFolder(folder, holder); !s.ok()) return s;
    if (entry.st_uid != ::geteuid() && entry.st_uid != holder.st_uid)
        return Status::failure(kUntrustedLink);
    std::vector<char> text(static_cast<std::size_t>(entry.st_size > 0 ? entry.st_size : 255) + 1);
#ifdef O_PATH
    const ssize_t got = ::readlinkat(link.get(), "", text.data(), text.size());
#else
    const ssize_t got = ::readlinkat(folder, name.c_str(), text.data(), text.size());
#endif
    if (got < 0) return Status::fromErrno(errno);
    // Grown since it was looked at: it is not the link whose owner was checked.
    if (static_cast<std::size_t>(got) >= text.size()) return Status::fromErrno(ELOOP);
    target.assign(text.data(), static_cast<std::size_t>(got));
    return Status();
}

}  // namespace

Status statFolder(int folder, struct stat& st) {
#ifdef AT_EMPTY_PATH
    if (::fstatat(folder, "", &st, AT_EMPTY_PATH) != 0) return Status::fromErrno(errno);
#else
    if ((folder == AT_FDCWD ? ::stat(".", &st) : ::fstat(folder, &st)) != 0)
        return Status::fromErrno(errno);
#endif
    return Status();
}

Status holdFolder(Descriptor& folder) {
    if (folder.get() != AT_FDCWD) return Status();
    const int fd = ::open(".", kFolderFlags);
    if (fd < 0) return Status::fromErrno(errno);
    folder = Descriptor(fd);
    return Status();
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

Descriptor::~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
}

namespace {

// The walk ends at `name` in `folder`.
Status arrive(Place& place, Descriptor& folder, const std::string& name) {
    place.folder = std::move(folder);
    place.name = name;
    return Status();
}

// Where `name` in `folder` is a symbolic link the runner or the folder's owner made, its
// target's names go on the walk (from the root for an absolute one); `isLink` says whether it
// was one.
Status followTrusted(Descriptor& folder, const std::string& name, std::vector<std::string>& pending,
                     int& links, bool& isLink) {
    std::string target;
    if (Status s = trustedLink(folder.get(), name, isLink, target); !s.ok() || !isLink) return s;
    if (++links > kMostLinks) return Status::fromErrno(ELOOP);
    if (!target.empty() && target[0] == '/') {
        if (Status s = openStart(true, folder); !s.ok()) return s;
    }
    pushNames(target, pending);
    return Status();
}

}  // namespace

Status walkTo(const std::string& path, LastLink last, Place& place) {
    Descriptor folder;
    if (Status s = openStart(!path.empty() && path[0] == '/', folder); !s.ok()) return s;
    std::vector<std::string> pending;
    pushNames(path, pending);
    int links = 0;
    while (!pending.empty()) {
        const std::string name = std::move(pending.back());
        pending.pop_back();
        const bool isLast = pending.empty();
        if (isLast && last == LastLink::kLeave && name != "..") return arrive(place, folder, name);
        const int fd = ::openat(folder.get(), name.c_str(), kFolderFlags);
        if (fd >= 0) {
            folder = Descriptor(fd);
            continue;
        }
        const int error = errno;
        // Nothing there to follow: the name is where it would be made.
        if (isLast && error == ENOENT) return arrive(place, folder, name);
        if (error != ELOOP && error != ENOTDIR) return Status::fromErrno(error);
        bool isLink = false;
        if (Status s = followTrusted(folder, name, pending, links, isLink); !s.ok()) return s;
        if (isLink) continue;
        if (!isLast) return Status::fromErrno(error);
        return arrive(place, folder, name);  // a file: the last name as it is
    }
    place.folder = std::move(folder);
    place.name.assign(1, '.');  // GCC 12 takes an assignment of "." for an overlapping copy
    return Status();
}

Status openAt(const std::string& path, LastLink last, int flags, Descriptor& opened,
              unsigned mode) {
    Place place;
    if (Status s = walkTo(path, last, place); !s.ok()) return s;
    const int fd = ::openat(place.folder.get(), place.name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC,
                            static_cast<mode_t>(mode));
    if (fd < 0) return Status::fromErrno(errno);
    opened = Descriptor(fd);
    return Status();
}

}  // namespace quill
