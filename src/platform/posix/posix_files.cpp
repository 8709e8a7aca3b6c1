#include "platform/posix/posix_files.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>

// POSIX ACLs are Linux's extended attributes; elsewhere a file keeps its mode and owner alone.
#if defined(__linux__)
#include <linux/fs.h>
#include <sys/xattr.h>
#define QUILL_HAVE_ACL_XATTR 1
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "platform/buffered_file.h"

namespace quill {
FileInfo infoOf(const struct stat& st) {
    FileInfo info;
    info.regular = S_ISREG(st.st_mode);
    info.directory = S_ISDIR(st.st_mode);
    info.symbolicLink = S_ISLNK(st.st_mode);
    info.size = static_cast<std::uint64_t>(st.st_size);
    info.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 +
                    static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    info.device = static_cast<std::uint64_t>(st.st_dev);
    info.inode = static_cast<std::uint64_t>(st.st_ino);
    info.links = static_cast<std::uint64_t>(st.st_nlink);
    info.mode = static_cast<std::uint32_t>(st.st_mode & 07777);
    info.owner = static_cast<std::uint32_t>(st.st_uid);
    info.group = static_cast<std::uint32_t>(st.st_gid);
    return info;
}

Status describeDescriptor(int fd, FileInfo& info) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return Status::fromErrno(errno);
    info = infoOf(st);
    return Status();
}

// Opened without waiting for a pipe's other end; read and written with waiting as usual.
Status blocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        Status s = Status::fromErrno(errno);
        ::close(fd);
        return s;
    }
    return Status();
}

namespace {

#ifdef QUILL_HAVE_ACL_XATTR
constexpr const char* kAccessAcl = "system.posix_acl_access";

// The file system keeps no ACL, or the file has none: either way nothing to carry.
bool noAcl(int error) {
    return error == ENODATA || error == ENOTSUP || error == EOPNOTSUPP;
}
#endif

class PosixInputFile final : public BufferedInputFile {
  public:
    explicit PosixInputFile(int fd) : fd_(fd) {}
    ~PosixInputFile() override {
        dropFromCache();
        ::close(fd_);
    }
    Status describe(FileInfo& info) override { return describeDescriptor(fd_, info); }

    std::string accessControl() override {
#ifdef QUILL_HAVE_ACL_XATTR
        const ssize_t size = ::fgetxattr(fd_, kAccessAcl, nullptr, 0);
        if (size <= 0) return std::string();
        std::string acl(static_cast<std::size_t>(size), '\0');
        const ssize_t got = ::fgetxattr(fd_, kAccessAcl, acl.data(), acl.size());
        if (got < 0) return std::string();
        acl.resize(static_cast<std::size_t>(got));
        return acl;
#else
        return std::string();
#endif
    }

  private:
    Status readSome(char* dest, std::size_t size, std::size_t& got) override {
        ssize_t n;
        do {
            n = ::read(fd_, dest, size);
        } while (n < 0 && errno == EINTR);
        if (n < 0) return Status::fromErrno(errno);
        got = static_cast<std::size_t>(n);
        read_ += got;
        return Status();
    }
    // A file read in bulk is let go from the page cache once closed: the record files a night
    // reads through become the .BAK files, which nothing reads, and a large board's run should
    // not push out of memory what the BBS and the rest of the machine keep there (nor make its
    // own outputs wait for pages to be freed). Only a hint, of no account if refused. Below
    // 64 MiB (a board of some 150,000 users) letting go costs more than it frees; a small file,
    // such as a configuration the BBS reads, stays.
    void dropFromCache() {
#if defined(POSIX_FADV_DONTNEED)
        constexpr std::uint64_t kDropAfter = 64u << 20;
        if (read_ >= kDropAfter) (void)::posix_fadvise(fd_, 0, 0, POSIX_FADV_DONTNEED);
#endif
    }
    Status seekTo(std::uint64_t offset) override {
        if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return Status::fromErrno(errno);
        return Status();
    }

    int fd_;
    std::uint64_t read_ = 0;  // bytes read, wherever from
};

class PosixOutputFile final : public BufferedOutputFile {
  public:
    PosixOutputFile(int fd, OutputMode mode) : BufferedOutputFile(mode), fd_(fd) {}
    ~PosixOutputFile() override {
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
        if (::fchown(fd_, static_cast<uid_t>(-1), like.group) != 0 && errno != EPERM)
            return Status::fromErrno(errno);
        return Status();
    }

    Status setAccessControl(const std::string& acl) override {
#ifdef QUILL_HAVE_ACL_XATTR
        // A file without an ACL of its own passes that on too: the mode alone then holds.
        const int done = acl.empty() ? ::fremovexattr(fd_, kAccessAcl)
                                     : ::fsetxattr(fd_, kAccessAcl, acl.data(), acl.size(), 0);
        if (done != 0 && !noAcl(errno)) return Status::fromErrno(errno);
#else
        (void)acl;
#endif
        return Status();
    }

    Status freeSpace(std::uint64_t& bytes) override {
        struct statvfs st {};
        if (::fstatvfs(fd_, &st) != 0) return Status::fromErrno(errno);
        bytes = static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
        return Status();
    }

  private:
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
    std::optional<Status> writeAllGathered(std::string_view buffered,
                                           std::span<const std::string_view> pieces) override {
        iov_.clear();
        auto add = [this](std::string_view bytes) {
            if (!bytes.empty()) iov_.push_back({const_cast<char*>(bytes.data()), bytes.size()});
        };
        add(buffered);
        for (std::string_view piece : pieces)
            add(piece);
        // As many pieces to a call as the system takes; a short write goes on where it stopped.
        std::size_t next = 0;
        while (next < iov_.size()) {
            const auto count = static_cast<int>(std::min<std::size_t>(iov_.size() - next, IOV_MAX));
            ssize_t n = ::writev(fd_, &iov_[next], count);
            if (n < 0) {
                if (errno == EINTR) continue;
                return Status::fromErrno(errno);
            }
            if (n == 0) return Status::fromErrno(EIO);  // no progress: never spin on it
            written_ += static_cast<std::uint64_t>(n);
            auto left = static_cast<std::size_t>(n);
            while (next < iov_.size() && left >= iov_[next].iov_len)
                left -= iov_[next++].iov_len;
            if (left > 0) {
                iov_[next].iov_base = static_cast<char*>(iov_[next].iov_base) + left;
                iov_[next].iov_len -= left;
            }
        }
        startWriteback();
        return Status();
    }
    // Asks the kernel to start writing what the run has written so far, so the disk works
    // while the pass goes on instead of all at the final fsync. Only a hint: WRITE alone never
    // waits, and never takes a writeback error the fsync must still report; one refused
    // (a device, a file system without it) is of no account. Every MiB, so that on a board of
    // some 100,000 users, whose files are a few MiB each, the disk starts before the pass ends.
    void startWriteback() {
        constexpr std::uint64_t kWritebackStep = 1u << 20;
        if (written_ - hinted_ >= kWritebackStep) startWritebackHost();
    }
    void startWritebackHost() override {
#if defined(__linux__) && defined(SYNC_FILE_RANGE_WRITE)
        if (written_ == hinted_) return;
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
        fd_ = -1;
        if (::close(fd) != 0) return Status::fromErrno(errno);
        return Status();
    }
    Status truncateHost() override {
        if (::ftruncate(fd_, 0) != 0) return Status::fromErrno(errno);
        written_ = hinted_ = 0;
        return Status();
    }

    int fd_;
    std::vector<iovec> iov_;                  // a gathered write's pieces, kept for the next
    std::uint64_t written_ = 0, hinted_ = 0;  // bytes written, and handed to writeback
};

// The free space and block size of the file system that holds `fd`.

}  // namespace

std::unique_ptr<InputFile> posixInputFile(int fd) {
    return std::make_unique<PosixInputFile>(fd);
}

std::unique_ptr<OutputFile> posixOutputFile(int fd, OutputMode mode) {
    return std::make_unique<PosixOutputFile>(fd, mode);
}

}  // namespace quill
