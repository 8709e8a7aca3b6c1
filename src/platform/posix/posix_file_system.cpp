/*
 * Implements the file system on POSIX calls, with errno turned into a Status where a call fails.
 * PosixFileSystem takes paths through hostPath, opens descriptors and hands each to a
 * PosixInputFile or PosixOutputFile, which owns it from then on. Those two supply the raw read,
 * write, seek, sync and close steps beneath the buffered base classes. Opens use O_NONBLOCK so
 * that a pipe cannot stall them, and blocking() clears it before any data moves. The object's one
 * lasting state is the directory lock, held until it is destroyed.
 */
#include "platform/posix/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

// POSIX ACLs are Linux's extended attributes; elsewhere a file keeps its mode and owner alone.
#if defined(__linux__)
#include <linux/fs.h>
#include <sys/xattr.h>
// Marks the hosts where the ACL code below is compiled; without it accessControl gives an empty
// string and setAccessControl succeeds without doing anything.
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

namespace quill {
namespace {

// Shared by the stat, lstat and fstat callers, so a file looked up by name and the same file
// described through its descriptor give fields that can be compared directly.
FileInfo infoOf(const struct stat& st) {
    FileInfo info;
    info.regular = S_ISREG(st.st_mode);
    info.directory = S_ISDIR(st.st_mode);
    // Can be true only for a result of lstat: stat and fstat describe what a link led to.
    info.symbolicLink = S_ISLNK(st.st_mode);
    info.size = static_cast<std::uint64_t>(st.st_size);
    // Nanoseconds since the epoch in one number: 2 s and 5 ns become 2000000005. The seconds are
    // widened before the multiplication, which would overflow a 32-bit time_t.
    info.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 +
                    static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    info.device = static_cast<std::uint64_t>(st.st_dev);
    info.inode = static_cast<std::uint64_t>(st.st_ino);
    info.links = static_cast<std::uint64_t>(st.st_nlink);
    // Keeps the permission, set-id and sticky bits and drops the file type: 0100644 becomes 0644,
    // a value fchmod takes as it is.
    info.mode = static_cast<std::uint32_t>(st.st_mode & 07777);
    info.owner = static_cast<std::uint32_t>(st.st_uid);
    info.group = static_cast<std::uint32_t>(st.st_gid);
    return info;
}

// Asks the open descriptor and not the name, so the answer stays with the opened file even if its
// name has since been renamed or removed.
Status describeDescriptor(int fd, FileInfo& info) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return Status::fromErrno(errno);
    info = infoOf(st);
    return Status();
}

#ifdef QUILL_HAVE_ACL_XATTR
// The attribute's bytes are carried from one file to another as they are; nothing here interprets
// them.
constexpr const char* kAccessAcl = "system.posix_acl_access";

// The file system keeps no ACL, or the file has none: either way nothing to carry.
bool noAcl(int error) {
    return error == ENODATA || error == ENOTSUP || error == EOPNOTSUPP;
}
#endif

// Opened without waiting for a pipe's other end; read and written with waiting as usual.
Status blocking(int fd) {
    // Reads the flags first and takes out O_NONBLOCK alone, so the others set at the open survive.
    // On failure the descriptor is closed here, and a caller must not close it again.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        Status s = Status::fromErrno(errno);
        ::close(fd);
        return s;
    }
    return Status();
}

// Owns its descriptor from construction to destruction. The buffering is the base class's; this
// class only fetches bytes and moves the file position.
class PosixInputFile final : public BufferedInputFile {
  public:
    explicit PosixInputFile(int fd) : fd_(fd) {}
    ~PosixInputFile() override { ::close(fd_); }
    Status describe(FileInfo& info) override { return describeDescriptor(fd_, info); }

    std::string accessControl() override {
#ifdef QUILL_HAVE_ACL_XATTR
        // A null buffer of size 0 asks for the length alone. Zero or an error means there is no
        // ACL to hand on, which the empty string stands for.
        const ssize_t size = ::fgetxattr(fd_, kAccessAcl, nullptr, 0);
        if (size <= 0) return std::string();
        std::string acl(static_cast<std::size_t>(size), '\0');
        const ssize_t got = ::fgetxattr(fd_, kAccessAcl, acl.data(), acl.size());
        if (got < 0) return std::string();
        // The attribute may have shrunk between the two calls, so the string is cut to what the
        // second one delivered.
        acl.resize(static_cast<std::size_t>(got));
        return acl;
#else
        return std::string();
#endif
    }

  private:
    Status readSome(char* dest, std::size_t size, std::size_t& got) override {
        ssize_t n;
        // A signal that arrives before any byte was read gives EINTR, which is no failure of the
        // file, so the read is repeated.
        do {
            n = ::read(fd_, dest, size);
        } while (n < 0 && errno == EINTR);
        if (n < 0) return Status::fromErrno(errno);
        // Zero bytes with an ok status is the end of the file, not an error.
        got = static_cast<std::size_t>(n);
        return Status();
    }
    Status seekTo(std::uint64_t offset) override {
        if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return Status::fromErrno(errno);
        return Status();
    }

    int fd_;
};

// Owns the descriptor until closeHost gives it up. The private overrides are the unbuffered steps
// under BufferedOutputFile, so bytes still in its buffer have not reached writeAll yet.
class PosixOutputFile final : public BufferedOutputFile {
  public:
    PosixOutputFile(int fd, OutputMode mode) : BufferedOutputFile(mode), fd_(fd) {}
    ~PosixOutputFile() override {
        // Only for a file that was never closed: closeHost leaves -1 here. The result of this
        // close is dropped, so whoever needs to know of a failure must close the file first.
        if (fd_ >= 0) ::close(fd_);
    }

    Status describe(FileInfo& info) override { return describeDescriptor(fd_, info); }

    Status adoptOwnerAndMode(const FileInfo& like) override {
        if (Status s = adoptOwner(like); !s.ok()) return s;
        // After the owner: a change of owner may clear the set-id bits.
        if (::fchmod(fd_, static_cast<mode_t>(like.mode)) != 0) return Status::fromErrno(errno);
        return Status();
    }

    Status adoptOwner(const FileInfo& like) override {
        // One call for both would fail whole for a user who may give the group alone.
        if (::geteuid() == 0) {
            if (::fchown(fd_, like.owner, like.group) != 0) return Status::fromErrno(errno);
            return Status();
        }
        // An owner of -1 leaves the owner unchanged. A user outside the group gets EPERM, which is
        // accepted: the file then keeps the group it was created with.
        if (::fchown(fd_, static_cast<uid_t>(-1), like.group) != 0 && errno != EPERM)
            return Status::fromErrno(errno);
        return Status();
    }

    Status setAccessControl(const std::string& acl) override {
#ifdef QUILL_HAVE_ACL_XATTR
        // A file without an ACL of its own passes that on too: the mode alone then holds.
        const int done = acl.empty() ? ::fremovexattr(fd_, kAccessAcl)
                                     : ::fsetxattr(fd_, kAccessAcl, acl.data(), acl.size(), 0);
        // ENODATA comes from removing an ACL that was not there, ENOTSUP from a file system that
        // keeps none. Both leave the file with its mode alone and count as done.
        if (done != 0 && !noAcl(errno)) return Status::fromErrno(errno);
#else
        (void)acl;
#endif
        return Status();
    }

    Status freeSpace(std::uint64_t& bytes) override {
        struct statvfs st {};
        if (::fstatvfs(fd_, &st) != 0) return Status::fromErrno(errno);
        // f_bavail counts the blocks open to ordinary users, without those reserved for root, in
        // units of f_frsize: 1000 blocks of 4096 bytes give 4096000. Widening both first keeps the
        // product from overflowing where the fields are 32 bits.
        bytes = static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
        return Status();
    }

  private:
    // One write may take only part of the data, so the loop goes on from where it stopped: of 10
    // bytes with 4 taken, the next call offers the remaining 6. An error midway leaves the earlier
    // bytes in the file and counted in written_.
    Status writeAll(const char* data, std::size_t size) override {
        while (size > 0) {
            ssize_t n = ::write(fd_, data, size);
            if (n < 0) {
                if (errno == EINTR) continue;
                return Status::fromErrno(errno);
            }
            data += n;
            size -= static_cast<std::size_t>(n);
            written_ += static_cast<std::uint64_t>(n);
        }
        startWriteback();
        return Status();
    }
    // Asks the kernel to start writing what the run has written so far, so the disk works
    // while the pass goes on instead of all at the final fsync. Only a hint: WRITE alone never
    // waits, and never takes a writeback error the fsync must still report; one refused
    // (a device, a file system without it) is of no account.
    void startWriteback() {
#if defined(__linux__) && defined(SYNC_FILE_RANGE_WRITE)
        constexpr std::uint64_t kWritebackStep = 8u << 20;
        // Steps of 8 MiB keep the extra system calls few. With hinted_ at 0, 5 MiB written returns
        // here; at 9 MiB the range from 0 to 9 MiB is handed over, and the next hint waits until
        // 17 MiB.
        if (written_ - hinted_ < kWritebackStep) return;
        (void)::sync_file_range(fd_, static_cast<off64_t>(hinted_),
                                static_cast<off64_t>(written_ - hinted_), SYNC_FILE_RANGE_WRITE);
        hinted_ = written_;
#endif
    }
    Status syncHost() override {
        if (::fsync(fd_) != 0) return Status::fromErrno(errno);
        return Status();
    }
    Status closeHost() override {
        const int fd = fd_;
        // Given up before the close, whatever it returns: Linux frees the descriptor even when
        // close reports an error, and a second close from the destructor could hit another file
        // that has since got the same number.
        fd_ = -1;
        if (::close(fd) != 0) return Status::fromErrno(errno);
        return Status();
    }
    Status truncateHost() override {
        if (::ftruncate(fd_, 0) != 0) return Status::fromErrno(errno);
        // Both go back together: the difference in startWriteback is unsigned, and resetting
        // written_ alone would make it wrap to a huge value.
        written_ = hinted_ = 0;
        return Status();
    }

    int fd_;
    std::uint64_t written_ = 0, hinted_ = 0;  // bytes written, and handed to writeback
};

class PosixFileSystem final : public FileSystem {
  public:
    ~PosixFileSystem() override {
        // Closing the descriptor is what releases the directory lock; there is no separate unlock.
        if (lock_ >= 0) ::close(lock_);
    }

    DirectoryLock lockDirectory() override {
        // The lock sits on the current directory itself, so no lock file is created or left
        // behind. It ends with the process too, even after a crash.
        int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return DirectoryLock::kUnavailable;
        // LOCK_NB makes a held lock answer at once instead of waiting. The lock belongs to this
        // one open, so a second call on the same object is refused as kHeldElsewhere too.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            return error == EWOULDBLOCK ? DirectoryLock::kHeldElsewhere
                                        : DirectoryLock::kUnavailable;
        }
        lock_ = fd;
        return DirectoryLock::kTaken;
    }

    Opened<InputFile> openForReading(const std::string& path) override {
        int fd = ::open(hostPath(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return {nullptr, Status::fromErrno(errno)};
        // No close is needed when this fails: blocking() has already done it.
        Status s = blocking(fd);
        if (!s.ok()) return {nullptr, std::move(s)};
        return {std::make_unique<PosixInputFile>(fd), Status()};
    }

    Opened<OutputFile> openForWriting(const std::string& path, OutputMode mode) override {
        const std::string host = hostPath(path);
        // Created here, or found: only a file this run created may be removed again.
        bool created = true;
        // O_EXCL makes the test for an existing name and the creation one step, so `created`
        // cannot be wrong because another process made the file in between. There is no O_TRUNC:
        // an existing file keeps its contents until truncate is called. A pipe without a reader
        // fails with ENXIO instead of waiting.
        int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) {
            created = false;
            // Without O_CREAT a dangling symbolic link would fail; with it, its target is made.
            fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
        }
        if (fd < 0) return {nullptr, Status::fromErrno(errno)};
        Status s = blocking(fd);
        if (!s.ok()) return {nullptr, std::move(s)};
        std::unique_ptr<OutputFile> file = std::make_unique<PosixOutputFile>(fd, mode);
        return {std::move(file), Status(), created};
    }

    Opened<OutputFile> createFile(const std::string& path, OutputMode mode) override {
        // Unlike openForWriting there is no second try: a name that is taken, even by a dangling
        // link, fails with EEXIST, so success means the file is new. The process's umask still
        // narrows 0666, for example to 0644 under 022.
        int fd = ::open(hostPath(path).c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) return {nullptr, Status::fromErrno(errno)};
        Status s = blocking(fd);
        if (!s.ok()) return {nullptr, std::move(s)};
        std::unique_ptr<OutputFile> file = std::make_unique<PosixOutputFile>(fd, mode);
        return {std::move(file), Status(), true};
    }

    Status createDirectory(const std::string& path) override {
        if (::mkdir(hostPath(path).c_str(), 0777) != 0) return Status::fromErrno(errno);
        return Status();
    }

    Status removeDirectory(const std::string& path) override {
        if (::rmdir(hostPath(path).c_str()) != 0) return Status::fromErrno(errno);
        return Status();
    }

    Status listDirectory(const std::string& path, std::vector<std::string>& names) override {
        // Emptied before the open, so a failure does not leave the names of an earlier listing.
        // The order is whatever readdir gives; nothing is sorted.
        names.clear();
        DIR* dir = ::opendir(hostPath(path).c_str());
        if (!dir) return Status::fromErrno(errno);
        while (const struct dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(dir);
        return Status();
    }

    Status shareDirectory(const std::string& path, const FileInfo& like,
                          std::uint32_t mode) override {
        const std::string host = hostPath(path);
        const bool root = ::geteuid() == 0;
        // Root sets owner and group, anyone else the group alone. EPERM is passed over only for
        // the latter; for root it is a real failure, such as an immutable directory.
        if (::chown(host.c_str(), root ? like.owner : static_cast<uid_t>(-1), like.group) != 0 &&
            !(errno == EPERM && !root))
            return Status::fromErrno(errno);
        // After the owner: a change of owner may clear the set-id bits.
        if (::chmod(host.c_str(), static_cast<mode_t>(mode)) != 0) return Status::fromErrno(errno);
        return Status();
    }

    // Learns what writing to `path` would meet, without creating or changing a file. A name that
    // is not `fresh` is opened for writing and closed again; a fresh one, or one that does not
    // exist, is judged by its directory.
    Status probeOutput(const std::string& path, OutputProbe& probe, bool fresh) override {
        const std::string host = hostPath(path);
        probe = OutputProbe();
        if (fresh) {
            struct stat st {};
            // lstat, so a dangling link still counts as a name that is taken. Only ENOENT means
            // that it is free.
            if (::lstat(host.c_str(), &st) == 0) {
                probe.exists = true;
                probe.info = infoOf(st);
            } else if (errno != ENOENT) {
                return Status::fromErrno(errno);
            }
        }
        // No O_CREAT, so a missing file stays missing. The real open tests permission, read-only
        // mounts and running programs all at once.
        int fd = fresh ? -1 : ::open(host.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            struct stat st {};
            struct statvfs vfs {};
            Status s;
            if (::fstat(fd, &st) != 0 || ::fstatvfs(fd, &vfs) != 0) s = Status::fromErrno(errno);
            ::close(fd);
            if (!s.ok()) return s;
            probe.exists = true;
            probe.info = infoOf(st);
            probe.freeBytes =
                static_cast<std::uint64_t>(vfs.f_bavail) * static_cast<std::uint64_t>(vfs.f_frsize);
            probe.blockSize = static_cast<std::uint64_t>(vfs.f_frsize);
            return Status();
        }
        // errno is still that of the open above, as nothing runs in between when it fails.
        if (!fresh && errno != ENOENT) return Status::fromErrno(errno);
        // No such file: an open would create it in its directory, if that is there and the
        // running user may add to it.
        const auto slash = host.rfind('/');
        // The slash is kept so that a file in the root directory works: "/new" gives "/",
        // "ra/txt/new" gives "ra/txt/", and a bare "new" gives ".".
        const std::string dir = slash == std::string::npos ? "." : host.substr(0, slash + 1);
        struct stat st {};
        struct statvfs vfs {};
        if (::stat(dir.c_str(), &st) != 0) return Status::fromErrno(errno);
        if (!S_ISDIR(st.st_mode)) return Status::fromErrno(ENOTDIR);
        // Adding a name needs write and search permission. AT_EACCESS checks the effective user,
        // the one a later open is judged by; without it the real user would be checked.
        if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
            return Status::fromErrno(errno);
        if (::statvfs(dir.c_str(), &vfs) != 0) return Status::fromErrno(errno);
        // A new file would land on the file system of its directory, so it gets that device
        // number. An existing one keeps what lstat reported.
        if (!probe.exists) {
            probe.info.regular = true;
            probe.info.device = static_cast<std::uint64_t>(st.st_dev);
        }
        probe.freeBytes =
            static_cast<std::uint64_t>(vfs.f_bavail) * static_cast<std::uint64_t>(vfs.f_frsize);
        probe.blockSize = static_cast<std::uint64_t>(vfs.f_frsize);
        return Status();
    }

    Status deleteFile(const std::string& path) override {
        if (::unlink(hostPath(path).c_str()) != 0) return Status::fromErrno(errno);
        return Status();
    }

    Status renameNoReplace(const std::string& from, const std::string& to) override {
#if defined(__linux__) && defined(RENAME_NOREPLACE)
        const std::string src = hostPath(from);
        const std::string dst = hostPath(to);
        if (::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) {
            return Status();
        }
        // These three say that the kernel or file system lacks the flag. Any other error, EEXIST
        // above all, is the answer itself and must not lead to a second attempt.
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return Status::fromErrno(errno);
#endif
        // Elsewhere, or on a file system without the flag: a hard link, which never replaces.
        return renameByLink(from, to);
    }

    Status renameReplacing(const std::string& from, const std::string& to) override {
        // Replaces in one step: whoever opens `to` gets the old file or the new one, never a
        // missing name.
        if (::rename(hostPath(from).c_str(), hostPath(to).c_str()) != 0)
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
        // Reads a directory at its first request and answers later ones from memory. The memory
        // lasts for one findNames call, so the next call sees files added since. A directory that
        // cannot be opened gives false and is not remembered.
        auto list = [&listed](const std::string& directory, std::vector<std::string>& names) {
            auto known = listed.find(directory);
            if (known == listed.end()) {
                DIR* dir = ::opendir(directory.c_str());
                if (!dir) return false;
                // Makes the map entry before any name is read, so an empty directory is remembered
                // as well and not opened again.
                std::vector<std::string>& entries = listed[directory];
                while (const struct dirent* entry = ::readdir(dir)) {
                    const std::string name = entry->d_name;
                    if (name != "." && name != "..") entries.push_back(name);
                }
                ::closedir(dir);
                known = listed.find(directory);
            }
            names = known->second;
            return true;
        };
        std::vector<FoundName> found;
        // Results stand in the order of `paths`, one for each, repeated paths included.
        for (const std::string& path : paths)
            found.push_back(findAsDos(hostPath(path), list));
        return found;
    }

    Status lookUp(const std::string& path, FileInfo& info) override {
        struct stat st {};
        // Describes a symbolic link itself, not its target, so a dangling link is found too.
        if (::lstat(hostPath(path).c_str(), &st) != 0) return Status::fromErrno(errno);
        info = infoOf(st);
        return Status();
    }

    Status syncFile(const std::string& path) override {
        // Read-only is enough for fsync, and leaves the file's times alone.
        int fd = ::open(hostPath(path).c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return Status::fromErrno(errno);
        Status s;
        // fsync covers the file and not just this descriptor, so data written earlier through
        // another one is flushed as well.
        if (::fsync(fd) != 0) s = Status::fromErrno(errno);
        ::close(fd);
        return s;
    }

    // A new or renamed entry is data of its directory; syncing the file alone does not make its
    // name last through a power failure.
    Status syncDirectory(const std::string& directory) override {
        int fd = ::open(hostPath(directory).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return Status::fromErrno(errno);
        Status s;
        // EINVAL: a file system that cannot sync a directory, whose renames are as durable as
        // it makes them.
        if (::fsync(fd) != 0 && errno != EINVAL) s = Status::fromErrno(errno);
        ::close(fd);
        return s;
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

    // An ok status with `why` empty means that no attribute stands in the way; a failed status
    // means that the question could not be answered.
    Status renameRefusal(const std::string& path, std::string& why) override {
        why.clear();
#if defined(__linux__)
        int fd = ::open(hostPath(path).c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return Status::fromErrno(errno);
        int flags = 0;
        const int got = ::ioctl(fd, FS_IOC_GETFLAGS, &flags);
        // Saved before the close, which may set errno itself.
        const int error = errno;
        ::close(fd);
        if (got != 0) {
            // A file system without the attributes has none to refuse with.
            if (error == ENOTTY || error == EINVAL || error == EOPNOTSUPP || error == ENOSYS)
                return Status();
            return Status::fromErrno(error);
        }
        // A file with both flags is reported as immutable, the stricter of the two.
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
    // -1 while no lock is held; set only by a successful lockDirectory.
    int lock_ = -1;
};

}  // namespace

Status renameByLink(const std::string& from, const std::string& to) {
    const std::string src = hostPath(from);
    const std::string dst = hostPath(to);
    // Between the link and the removal the file has both names, so a crash there leaves two names
    // and loses no data. Directories cannot be hard-linked, so this serves files only.
    if (::link(src.c_str(), dst.c_str()) != 0) return Status::fromErrno(errno);
    if (::unlink(src.c_str()) != 0) {
        // Kept because taking back the link may change errno, and the caller needs the reason why
        // the first removal failed.
        int error = errno;
        ::unlink(dst.c_str());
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
