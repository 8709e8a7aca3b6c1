#include "platform/posix/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

// POSIX ACLs are Linux's extended attributes; elsewhere a file keeps its mode and owner alone.
#if defined(__linux__)
#include <linux/fs.h>
#include <sys/xattr.h>
#define QUILL_HAVE_ACL_XATTR 1
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <vector>

#include "platform/buffered_file.h"
#include "platform/host.h"
#include "platform/posix/path_walk.h"
#include "platform/posix/posix_files.h"

namespace quill {
namespace {

Status spaceOf(int fd, OutputProbe& probe) {
    struct statvfs vfs {};
    if (::fstatvfs(fd, &vfs) != 0) return Status::fromErrno(errno);
    probe.freeBytes =
        static_cast<std::uint64_t>(vfs.f_bavail) * static_cast<std::uint64_t>(vfs.f_frsize);
    probe.blockSize = static_cast<std::uint64_t>(vfs.f_frsize);
    return Status();
}

Status statAt(const Place& place, FileInfo& info) {
    struct stat st {};
    if (::fstatat(place.folder.get(), place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return Status::fromErrno(errno);
    info = infoOf(st);
    return Status();
}

// Every call goes through a walk of its path (path_walk.h): no symbolic link another user
// planted in the board is followed, and a name is opened once, its checks made on what was
// opened.
class PosixFileSystem final : public FileSystem {
  public:
    ~PosixFileSystem() override {
        // Closing the descriptor is what releases the directory lock; there is no separate unlock.
        if (lock_ >= 0) ::close(lock_);
    }

    LockOutcome lockDirectory() override {
        int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return {DirectoryLock::kFailed, Status::fromErrno(errno)};
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK) return {DirectoryLock::kHeldElsewhere, Status()};
            // A network share or a FUSE mount without locks: the caller takes another way.
            if (error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS || error == ENOTSUP)
                return {DirectoryLock::kUnsupported, Status::fromErrno(error)};
            return {DirectoryLock::kFailed, Status::fromErrno(error)};
        }
        lock_ = fd;
        return {DirectoryLock::kTaken, Status()};
    }

    ProcessName thisProcess() override {
        char host[256] = {};
        if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
        return {static_cast<std::uint64_t>(::getpid()), host};
    }

    bool running(const ProcessName& process) override {
        if (process.host != thisProcess().host) return true;
        const auto pid = static_cast<pid_t>(process.pid);
        if (pid <= 0 || static_cast<std::uint64_t>(pid) != process.pid) return false;
        // EPERM: it runs, as another user.
        return ::kill(pid, 0) == 0 || errno != ESRCH;
    }

    Opened<InputFile> openForReading(const std::string& path, FinalLink link) override {
        Descriptor fd;
        const LastLink last = link == FinalLink::kFollow ? LastLink::kFollow : LastLink::kLeave;
        if (Status s = openAt(hostPath(path), last, O_RDONLY | O_NONBLOCK, fd); !s.ok())
            return {nullptr, std::move(s)};
        Status s = blocking(fd.get());
        if (!s.ok()) {
            fd.release();  // closed by blocking()
            return {nullptr, std::move(s)};
        }
        return {posixInputFile(fd.release()), Status()};
    }

    Opened<OutputFile> openForWriting(const std::string& path, OutputMode mode) override {
        // A link to be written through is followed as far as the walk allows; the file at its
        // end is made where it is missing, as a plain open would.
        Place place;
        if (Status s = walkTo(hostPath(path), LastLink::kFollow, place); !s.ok())
            return {nullptr, std::move(s)};
        // Created here, or found: only a file this run created may be removed again.
        bool created = true;
        const char* name = place.name.c_str();
        constexpr int kFlags = O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW;
        int fd = ::openat(place.folder.get(), name, kFlags | O_CREAT | O_EXCL, 0666);
        if (fd < 0 && errno == EEXIST) {
            created = false;
            fd = ::openat(place.folder.get(), name, kFlags);
        }
        return outputOf(fd, mode, created);
    }

    Opened<OutputFile> createFile(const std::string& path, OutputMode mode) override {
        Place place;
        if (Status s = walkTo(hostPath(path), LastLink::kLeave, place); !s.ok())
            return {nullptr, std::move(s)};
        const int fd =
            ::openat(place.folder.get(), place.name.c_str(),
                     O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW, 0666);
        return outputOf(fd, mode, true);
    }

    Status createDirectory(const std::string& path) override {
        Place place;
        if (Status s = walkTo(hostPath(path), LastLink::kLeave, place); !s.ok()) return s;
        if (::mkdirat(place.folder.get(), place.name.c_str(), 0777) != 0)
            return Status::fromErrno(errno);
        return Status();
    }

    Status removeDirectory(const std::string& path) override {
        Place place;
        if (Status s = walkTo(hostPath(path), LastLink::kLeave, place); !s.ok()) return s;
        if (::unlinkat(place.folder.get(), place.name.c_str(), AT_REMOVEDIR) != 0)
            return Status::fromErrno(errno);
        return Status();
    }

    Status listDirectory(const std::string& path, std::vector<std::string>& names) override {
        names.clear();
        Descriptor fd;
        if (Status s = openAt(hostPath(path), LastLink::kFollow, O_RDONLY | O_DIRECTORY, fd);
            !s.ok())
            return s;
        DIR* dir = ::fdopendir(fd.get());
        if (!dir) return Status::fromErrno(errno);
        fd.release();  // the stream owns it now
        errno = 0;
        while (const struct dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        const int error = errno;
        ::closedir(dir);
        if (error != 0) return Status::fromErrno(error);
        return Status();
    }

    Status shareDirectory(const std::string& path, const FileInfo& like,
                          std::uint32_t mode) override {
        // Through a descriptor of the folder itself, never a link: a folder swapped for a
        // link between its making and this call would give away whatever the link names.
        Descriptor fd;
        if (Status s =
                openAt(hostPath(path), LastLink::kLeave, O_RDONLY | O_DIRECTORY | O_NONBLOCK, fd);
            !s.ok())
            return s;
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0) return Status::fromErrno(errno);
        // Only a folder this run made is given away: one swapped in by another user is not.
        if (st.st_uid != ::geteuid()) return Status::fromErrno(EPERM);
        const bool root = ::geteuid() == 0;
        if (::fchown(fd.get(), root ? like.owner : static_cast<uid_t>(-1), like.group) != 0 &&
            !(errno == EPERM && !root))
            return Status::fromErrno(errno);
        // After the owner: a change of owner may clear the set-id bits.
        if (::fchmod(fd.get(), static_cast<mode_t>(mode)) != 0) return Status::fromErrno(errno);
        return Status();
    }

    Status probeOutput(const std::string& path, OutputProbe& probe, bool fresh) override {
        probe = OutputProbe();
        Place place;
        if (Status s = walkTo(hostPath(path), fresh ? LastLink::kLeave : LastLink::kFollow, place);
            !s.ok())
            return s;
        if (fresh) {
            if (Status s = statAt(place, probe.info); s.ok()) {
                probe.exists = true;
            } else if (s.code() != ENOENT) {
                return s;
            }
        }
        int fd = fresh ? -1
                       : ::openat(place.folder.get(), place.name.c_str(),
                                  O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0) {
            Descriptor opened(fd);
            struct stat st {};
            if (::fstat(fd, &st) != 0) return Status::fromErrno(errno);
            probe.exists = true;
            probe.info = infoOf(st);
            return spaceOf(fd, probe);
        }
        if (!fresh && errno != ENOENT) return Status::fromErrno(errno);
        // No such file: an open would create it in its folder, if the running user may add
        // to it.
        if (Status s = holdFolder(place.folder); !s.ok()) return s;
        struct stat st {};
        if (::fstat(place.folder.get(), &st) != 0) return Status::fromErrno(errno);
        if (::faccessat(place.folder.get(), ".", W_OK | X_OK, AT_EACCESS) != 0)
            return Status::fromErrno(errno);
        if (!probe.exists) {
            probe.info.regular = true;
            probe.info.device = static_cast<std::uint64_t>(st.st_dev);
        }
        return spaceOf(place.folder.get(), probe);
    }

    Status deleteFile(const std::string& path) override {
        Place place;
        if (Status s = walkTo(hostPath(path), LastLink::kLeave, place); !s.ok()) return s;
        if (::unlinkat(place.folder.get(), place.name.c_str(), 0) != 0)
            return Status::fromErrno(errno);
        return Status();
    }

    Status renameNoReplace(const std::string& from, const std::string& to) override {
#if defined(__linux__) && defined(RENAME_NOREPLACE)
        Place src, dst;
        if (Status s = walkTo(hostPath(from), LastLink::kLeave, src); !s.ok()) return s;
        if (Status s = walkTo(hostPath(to), LastLink::kLeave, dst); !s.ok()) return s;
        if (::renameat2(src.folder.get(), src.name.c_str(), dst.folder.get(), dst.name.c_str(),
                        RENAME_NOREPLACE) == 0) {
            return Status();
        }
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return Status::fromErrno(errno);
#endif
        // Elsewhere, or on a file system without the flag: a hard link, which never replaces.
        return renameByLink(from, to);
    }

    Status renameReplacing(const std::string& from, const std::string& to) override {
        Place src, dst;
        if (Status s = walkTo(hostPath(from), LastLink::kLeave, src); !s.ok()) return s;
        if (Status s = walkTo(hostPath(to), LastLink::kLeave, dst); !s.ok()) return s;
        if (::renameat(src.folder.get(), src.name.c_str(), dst.folder.get(), dst.name.c_str()) != 0)
            return Status::fromErrno(errno);
        return Status();
    }

    FoundName findName(const std::string& path) override {
        // Goes through findNames so that both follow the same rules; one path in gives exactly one
        // result out.
        return findNames({path})[0];
    }

    std::vector<FoundName> findNames(const std::vector<std::string>& paths) override {
        // Every name of a run sits in one or two directories: each is read once.
        std::map<std::string, std::vector<std::string>> listed;
        auto list = [this, &listed](const std::string& directory, std::vector<std::string>& names) {
            auto known = listed.find(directory);
            if (known == listed.end()) {
                std::vector<std::string> entries;
                if (!listDirectory(directory, entries).ok()) return false;
                known = listed.emplace(directory, std::move(entries)).first;
            }
            names = known->second;
            return true;
        };
        std::vector<FoundName> found;
        found.reserve(paths.size());
        for (const std::string& path : paths)
            found.push_back(findAsDos(hostPath(path), list));
        return found;
    }

    Status lookUp(const std::string& path, FileInfo& info) override {
        Place place;
        if (Status s = walkTo(hostPath(path), LastLink::kLeave, place); !s.ok()) return s;
        return statAt(place, info);
    }

    Status syncFile(const std::string& path) override {
        // Read-only is enough for fsync, and leaves the file's times alone.
        Descriptor fd;
        if (Status s = openAt(hostPath(path), LastLink::kLeave, O_RDONLY | O_NONBLOCK, fd); !s.ok())
            return s;
        if (::fsync(fd.get()) != 0) return Status::fromErrno(errno);
        return Status();
    }

    Status syncDirectory(const std::string& directory) override {
        Descriptor fd;
        if (Status s = openAt(hostPath(directory), LastLink::kFollow, O_RDONLY | O_DIRECTORY, fd);
            !s.ok())
            return s;
        // EINVAL: a file system that cannot sync a directory, whose renames are as durable as
        // it makes them.
        if (::fsync(fd.get()) != 0 && errno != EINVAL) return Status::fromErrno(errno);
        return Status();
    }

    RunnerRights rightsOver(const FileInfo& like) override {
        RunnerRights rights;
        rights.root = ::geteuid() == 0;
        rights.owner = ::geteuid() == like.owner;
        // Compared apart from the list below, because POSIX leaves open whether getgroups includes
        // the effective group.
        rights.inGroup = ::getegid() == like.group;
        const int count = ::getgroups(0, nullptr);
        std::vector<gid_t> groups(static_cast<std::size_t>(count > 0 ? count : 0));
        // The list counts only if its length is still the one asked for; otherwise the answer
        // rests on the effective group alone.
        if (count > 0 && ::getgroups(count, groups.data()) == count)
            for (gid_t g : groups)
                rights.inGroup = rights.inGroup || g == like.group;
        return rights;
    }

    OwnerNames ownerNames(const FileInfo& like) override {
        const struct passwd* user = ::getpwuid(like.owner);
        const struct group* group = ::getgrgid(like.group);
        // The names are copied into strings because the system's records are overwritten by later
        // lookups. An id without an entry is given as its number, 3999999 as "3999999".
        return {user ? user->pw_name : std::to_string(like.owner),
                group ? group->gr_name : std::to_string(like.group)};
    }

    Status becomeOwnerOf(const FileInfo& like) override {
        if (::geteuid() != 0 || like.owner == 0) return Status();
        // The groups the owner has by the group database, else none: never root's own.
        std::vector<gid_t> groups;
        if (const struct passwd* user = ::getpwuid(like.owner)) {
            int count = 0;
            (void)::getgrouplist(user->pw_name, like.group, nullptr, &count);
            groups.resize(static_cast<std::size_t>(count > 0 ? count : 0));
            if (count > 0 && ::getgrouplist(user->pw_name, like.group, groups.data(), &count) < 0)
                groups.clear();
            groups.resize(static_cast<std::size_t>(count > 0 ? count : 0));
        }
        if (::setgroups(groups.size(), groups.data()) != 0) return Status::fromErrno(errno);
        if (::setresgid(like.group, like.group, like.group) != 0) return Status::fromErrno(errno);
        if (::setresuid(like.owner, like.owner, like.owner) != 0) return Status::fromErrno(errno);
        return Status();
    }

    Status renameRefusal(const std::string& path, std::string& why) override {
        why.clear();
#if defined(__linux__)
        Descriptor fd;
        if (Status s = openAt(hostPath(path), LastLink::kLeave, O_RDONLY | O_NONBLOCK, fd); !s.ok())
            return s;
        int flags = 0;
        if (::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) != 0) {
            const int error = errno;
            // A file system without the attributes has none to refuse with.
            if (error == ENOTTY || error == EINVAL || error == EOPNOTSUPP || error == ENOSYS)
                return Status();
            return Status::fromErrno(error);
        }
        if (flags & FS_IMMUTABLE_FL)
            why = "immutable";
        else if (flags & FS_APPEND_FL)
            why = "append-only";
#else
        (void)path;
#endif
        return Status();
    }

    std::int64_t currentTime() override {
        struct timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        // The same unit and epoch as FileInfo::modified, so the two can be subtracted.
        return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
    }

    Status checkRenamable() override {
        // syncDirectory opens with these same flags, so a directory that may be searched but not
        // read is already refused here.
        int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return Status::fromErrno(errno);
        ::close(fd);
        // Also refused: an immutable directory (EPERM) and a read-only mount (EROFS).
        if (::faccessat(AT_FDCWD, ".", W_OK | X_OK, AT_EACCESS) != 0)
            return Status::fromErrno(errno);
        return Status();
    }

  private:
    static Opened<OutputFile> outputOf(int fd, OutputMode mode, bool created) {
        if (fd < 0) return {nullptr, Status::fromErrno(errno)};
        Status s = blocking(fd);
        if (!s.ok()) return {nullptr, std::move(s)};
        std::unique_ptr<OutputFile> file = posixOutputFile(fd, mode);
        return {std::move(file), Status(), created};
    }

    // -1 while no lock is held; set only by a successful lockDirectory.
    int lock_ = -1;
};

}  // namespace

Status renameByLink(const std::string& from, const std::string& to) {
    Place src, dst;
    if (Status s = walkTo(hostPath(from), LastLink::kLeave, src); !s.ok()) return s;
    if (Status s = walkTo(hostPath(to), LastLink::kLeave, dst); !s.ok()) return s;
    if (::linkat(src.folder.get(), src.name.c_str(), dst.folder.get(), dst.name.c_str(), 0) != 0)
        return Status::fromErrno(errno);
    // The new name is made durable before the old one goes: a file system that writes its
    // directories back in no set order could otherwise keep the removal and lose the link,
    // and the file with it.
    Descriptor folder(::openat(dst.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0 || (::fsync(folder.get()) != 0 && errno != EINVAL)) {
        const int error = errno;
        (void)::unlinkat(dst.folder.get(), dst.name.c_str(), 0);
        return Status::fromErrno(error);
    }
    if (::unlinkat(src.folder.get(), src.name.c_str(), 0) != 0) {
        const int error = errno;
        (void)::unlinkat(dst.folder.get(), dst.name.c_str(), 0);
        return Status::fromErrno(error);
    }
    return Status();
}

std::unique_ptr<FileSystem> makeHostFileSystem() {
    // Each call gives an object with a lock of its own: two of them in one process compete for the
    // directory just as two programs would.
    return std::make_unique<PosixFileSystem>();
}

}  // namespace quill
