#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <string>

#include "platform/buffered_file.h"
#include "platform/host.h"
#include "platform/windows/windows_text.h"

namespace quill {
namespace {

// FILETIME counts 100 ns from 1601; FileInfo counts ns from 1970.
std::int64_t nanosecondsOf(const FILETIME& time) {
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    // The constant is the number of ticks from 1601 to 1970. A time one second after 1970 leaves
    // 10000000 ticks, which become 1000000000 ns.
    return (static_cast<std::int64_t>(ticks) - 116444736000000000LL) * 100;
}

Status describeHandle(HANDLE handle, FileInfo& info) {
    BY_HANDLE_FILE_INFORMATION about{};
    const DWORD type = ::GetFileType(handle);
    if (type != FILE_TYPE_DISK) {
        // A console, a pipe or a device: no file of its own to compare or truncate.
        info = FileInfo();
        // With no file index to use, the handle's own value serves as the identity; regular is not
        // set on this path.
        info.inode = reinterpret_cast<std::uintptr_t>(handle);
        return Status();
    }
    if (!::GetFileInformationByHandle(handle, &about)) return lastWindowsError();
    info = FileInfo();
    info.directory = (about.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    info.regular = !info.directory;
    // Set for any reparse point, junctions included. A link shows up here only if the handle was
    // opened on the link itself, as lookUp() does; an ordinary open follows it to the target.
    info.symbolicLink = (about.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    info.size = (static_cast<std::uint64_t>(about.nFileSizeHigh) << 32) | about.nFileSizeLow;
    info.modified = nanosecondsOf(about.ftLastWriteTime);
    info.device = about.dwVolumeSerialNumber;
    // The volume's serial number and this index together identify a file, so two paths to one
    // file, such as hard links, give the same pair.
    info.inode = (static_cast<std::uint64_t>(about.nFileIndexHigh) << 32) | about.nFileIndexLow;
    info.links = about.nNumberOfLinks;
    return Status();
}

// Owns the handle it is given and closes it on destruction. The private overrides supply
// BufferedInputFile with raw reads and absolute seeks.
class WindowsInputFile final : public BufferedInputFile {
  public:
    explicit WindowsInputFile(HANDLE handle) : handle_(handle) {}
    ~WindowsInputFile() override { ::CloseHandle(handle_); }
    Status describe(FileInfo& info) override { return describeHandle(handle_, info); }

  private:
    Status readSome(char* dest, std::size_t size, std::size_t& got) override {
        DWORD n = 0;
        // ReadFile takes a 32-bit count, and a plain cast would turn a request of 4 GiB into 0. At
        // most 1 GiB is asked for at a time, so got may be less than size.
        const auto ask = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        if (!::ReadFile(handle_, dest, ask, &n, nullptr)) {
            const DWORD error = ::GetLastError();
            // A pipe whose writer has closed reports a broken pipe; that is the normal end of
            // piped input, so both errors become a successful read of 0 bytes.
            if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) {
                got = 0;
                return Status();
            }
            return windowsError(error);
        }
        got = n;
        return Status();
    }
    Status seekTo(std::uint64_t offset) override {
        LARGE_INTEGER to;
        to.QuadPart = static_cast<LONGLONG>(offset);
        if (!::SetFilePointerEx(handle_, to, nullptr, FILE_BEGIN)) return lastWindowsError();
        return Status();
    }

    HANDLE handle_;
};

// Owns its handle until closeHost() or the destructor closes it. The private overrides carry out
// the writing, flushing, closing and truncating on the handle for BufferedOutputFile.
class WindowsOutputFile final : public BufferedOutputFile {
  public:
    // `directory` holds the file: where its free space is asked for.
    WindowsOutputFile(HANDLE handle, std::wstring directory, OutputMode mode)
        : BufferedOutputFile(mode), handle_(handle), directory_(std::move(directory)) {}
    ~WindowsOutputFile() override {
        if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    }
    Status describe(FileInfo& info) override { return describeHandle(handle_, info); }
    // The directory's inherited permissions apply on Windows.
    Status adoptOwnerAndMode(const FileInfo&) override { return Status(); }
    Status adoptOwner(const FileInfo&) override { return Status(); }
    Status setAccessControl(const std::string&) override { return Status(); }

    Status freeSpace(std::uint64_t& bytes) override {
        // This is the space open to the calling user, which a disk quota can make smaller than the
        // volume's free space.
        ULARGE_INTEGER available{};
        if (!::GetDiskFreeSpaceExW(directory_.c_str(), &available, nullptr, nullptr))
            return lastWindowsError();
        bytes = available.QuadPart;
        return Status();
    }

  private:
    Status writeAll(const char* data, std::size_t size) override {
        while (size > 0) {
            DWORD n = 0;
            // Capped like the reads, since WriteFile's count is 32 bits wide too; 3 GiB goes out
            // in at least three turns of the loop.
            const auto ask = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
            if (!::WriteFile(handle_, data, ask, &n, nullptr)) return lastWindowsError();
            data += n;
            size -= n;
        }
        return Status();
    }
    Status syncHost() override {
        if (!::FlushFileBuffers(handle_)) return lastWindowsError();
        return Status();
    }
    Status closeHost() override {
        HANDLE handle = handle_;
        // Cleared before the close, so that the destructor does not close the same handle again,
        // even when this close fails.
        handle_ = INVALID_HANDLE_VALUE;
        if (!::CloseHandle(handle)) return lastWindowsError();
        return Status();
    }
    Status truncateHost() override {
        LARGE_INTEGER start;
        start.QuadPart = 0;
        // SetEndOfFile cuts at the current position, so the pointer must go to the start first.
        // That also makes the next write begin at offset 0.
        if (!::SetFilePointerEx(handle_, start, nullptr, FILE_BEGIN) || !::SetEndOfFile(handle_))
            return lastWindowsError();
        return Status();
    }

    HANDLE handle_;
    std::wstring directory_;
};

// The directory part of a path, with its separator; "." for a bare name.
std::wstring directoryOf(const std::wstring& path) {
    // The colon counts as a separator, so "C:USERS.BBS" gives "C:", the current directory of that
    // drive, and "C:\BBS\USERS.BBS" gives "C:\BBS\".
    const auto cut = path.find_last_of(L"\\/:");
    return cut == std::wstring::npos ? L"." : path.substr(0, cut + 1);
}

// The volume serial number of the volume that holds a directory, as file identities give it.
std::uint64_t volumeOf(const std::wstring& directory) {
    // CreateFileW opens a directory only with FILE_FLAG_BACKUP_SEMANTICS. Asking for attributes
    // alone needs no right to read its contents.
    HANDLE handle = ::CreateFileW(directory.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // A volume that cannot be asked is reported as 0, not as an error.
    if (handle == INVALID_HANDLE_VALUE) return 0;
    BY_HANDLE_FILE_INFORMATION about{};
    const bool known = ::GetFileInformationByHandle(handle, &about) != 0;
    ::CloseHandle(handle);
    return known ? about.dwVolumeSerialNumber : 0;
}

// A reparse point (a symbolic link, a junction) in the folders of `path`, and with `last` at
// its last name too, refuses a change made through it: it could lead a removal or a move out
// of the board. Only the board's own names are looked at: a path from a drive or a root is
// the sysop's configuration. Names not there yet end the search.
Status noReparsePoint(const std::wstring& path, bool last) {
    if ((path.size() >= 2 && path[1] == L':') ||
        (!path.empty() && (path[0] == L'\\' || path[0] == L'/')))
        return Status();
    std::size_t at = 0;
    while (at < path.size()) {
        const std::size_t end = path.find_first_of(L"\\/", at);
        const bool isLast = end == std::wstring::npos;
        if (isLast && !last) break;
        const std::wstring prefix = path.substr(0, isLast ? path.size() : end);
        const std::wstring name = path.substr(at, (isLast ? path.size() : end) - at);
        if (name != L"." && name != L"..") {
            const DWORD attributes = ::GetFileAttributesW(prefix.c_str());
            if (attributes == INVALID_FILE_ATTRIBUTES) {
                const DWORD error = ::GetLastError();
                if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) break;
                return windowsError(error);
            }
            if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return Status::failure(kUntrustedLink);
        }
        if (isLast) break;
        at = end + 1;
    }
    return Status();
}

// A mutex name is at most MAX_PATH characters: the lower-cased full path, or for a longer one
// its length and a 64-bit FNV-1a hash, the same for every spelling of the path's case.
std::wstring mutexNameOf(std::wstring path) {
    ::CharLowerBuffW(path.data(), static_cast<DWORD>(path.size()));
    // A backslash in a mutex name is allowed only after the namespace prefix, so "c:\bbs" becomes
    // "c:/bbs".
    std::replace(path.begin(), path.end(), L'\\', L'/');
    // The limit of 200 leaves room within MAX_PATH, which is 260, for the prefix that
    // lockDirectory() puts in front.
    if (path.size() < 200) return path;
    std::uint64_t hash = 1469598103934665603ULL;
    for (wchar_t c : path) {
        // The hash takes whole wchar_t units, not single bytes. Runs exclude each other only if
        // they compute the same name, so a change here would hide the lock from a run using the
        // old form.
        hash ^= static_cast<std::uint64_t>(c);
        hash *= 1099511628211ULL;
    }
    // The longest text is 42 characters: 5 for "long:", up to 20 digits, a colon and 16 hex
    // digits.
    wchar_t text[64];
    ::swprintf(text, 64, L"long:%zu:%016llx", path.size(), static_cast<unsigned long long>(hash));
    return text;
}

class WindowsFileSystem final : public FileSystem {
  public:
    ~WindowsFileSystem() override {
        if (lock_) ::CloseHandle(lock_);
    }

    // A named mutex for the directory's full path stands for the lock: it exists exactly as
    // long as a run in that directory holds it open.
    LockOutcome lockDirectory() override {
        const DWORD length = ::GetFullPathNameW(L".", 0, nullptr, nullptr);
        if (length == 0) return {DirectoryLock::kFailed, lastWindowsError()};
        std::wstring full(length, L'\0');
        const DWORD written = ::GetFullPathNameW(L".", length, full.data(), nullptr);
        if (written == 0 || written >= length) return {DirectoryLock::kFailed, lastWindowsError()};
        full.resize(written);
        const std::wstring name = mutexNameOf(full);
        for (const wchar_t* space : {L"Global\\quillmeter:", L"Local\\quillmeter:"}) {
            HANDLE mutex = ::CreateMutexW(nullptr, FALSE, (space + name).c_str());
            // One that exists but is not ours to open (another account's Global\ mutex) is
            // held by another run just the same.
            if (!mutex && ::GetLastError() == ERROR_ACCESS_DENIED)
                return {DirectoryLock::kHeldElsewhere, Status()};
            if (!mutex) continue;  // e.g. no right to create in the global namespace
            if (::GetLastError() == ERROR_ALREADY_EXISTS) {
                ::CloseHandle(mutex);
                return {DirectoryLock::kHeldElsewhere, Status()};
            }
            lock_ = mutex;
            return {DirectoryLock::kTaken, Status()};
        }
        return {DirectoryLock::kFailed, lastWindowsError()};
    }

    ProcessName thisProcess() override {
        wchar_t host[MAX_COMPUTERNAME_LENGTH + 1] = {};
        DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
        if (!::GetComputerNameW(host, &size)) host[0] = L'\0';
        return {::GetCurrentProcessId(), cp437FromWide(host)};
    }

    bool running(const ProcessName& process) override {
        if (process.host != thisProcess().host) return true;
        HANDLE handle = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(process.pid));
        if (!handle) return ::GetLastError() == ERROR_ACCESS_DENIED;
        const bool alive = ::WaitForSingleObject(handle, 0) == WAIT_TIMEOUT;
        ::CloseHandle(handle);
        return alive;
    }

    Opened<InputFile> openForReading(const std::string& path, FinalLink link) override {
        const std::wstring wide = wideFromCp437(path);
        const bool refuse = link == FinalLink::kRefuse;
        if (refuse) {
            if (Status s = noReparsePoint(wide, false); !s.ok()) return {nullptr, std::move(s)};
        }
        HANDLE handle = ::CreateFileW(
            wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
            refuse ? FILE_FLAG_OPEN_REPARSE_POINT : FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return {nullptr, lastWindowsError()};
        auto file = std::make_unique<WindowsInputFile>(handle);
        FileInfo info;
        if (refuse && file->describe(info).ok() && info.symbolicLink)
            return {nullptr, Status::failure(kUntrustedLink)};
        return {std::move(file), Status()};
    }

    Opened<OutputFile> openForWriting(const std::string& path, OutputMode mode) override {
        // OPEN_ALWAYS creates a missing file and leaves an existing one's contents as they are;
        // emptying it is a separate step, truncateHost(). Sharing only reads keeps a second writer
        // out.
        HANDLE handle = ::CreateFileW(wideFromCp437(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return {nullptr, lastWindowsError()};
        // On success OPEN_ALWAYS sets ERROR_ALREADY_EXISTS for a file that was there before. This
        // must be read before any other call can change the last error.
        const bool created = ::GetLastError() != ERROR_ALREADY_EXISTS;
        std::unique_ptr<OutputFile> file =
            std::make_unique<WindowsOutputFile>(handle, directoryOf(wideFromCp437(path)), mode);
        return {std::move(file), Status(), created};
    }

    Opened<OutputFile> createFile(const std::string& path, OutputMode mode) override {
        if (Status s = noReparsePoint(wideFromCp437(path), false); !s.ok())
            return {nullptr, std::move(s)};
        // Shared for deletion: a stop's handler, on a thread of its own, removes a new file the
        // run still holds open.
        HANDLE handle = ::CreateFileW(wideFromCp437(path).c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return {nullptr, lastWindowsError()};
        std::unique_ptr<OutputFile> file =
            std::make_unique<WindowsOutputFile>(handle, directoryOf(wideFromCp437(path)), mode);
        return {std::move(file), Status(), true};
    }

    Status createDirectory(const std::string& path) override {
        if (Status s = noReparsePoint(wideFromCp437(path), false); !s.ok()) return s;
        if (!::CreateDirectoryW(wideFromCp437(path).c_str(), nullptr)) return lastWindowsError();
        return Status();
    }

    Status removeDirectory(const std::string& path) override {
        if (Status s = noReparsePoint(wideFromCp437(path), true); !s.ok()) return s;
        if (!::RemoveDirectoryW(wideFromCp437(path).c_str())) return lastWindowsError();
        return Status();
    }

    Status listDirectory(const std::string& path, std::vector<std::string>& names) override {
        names.clear();
        WIN32_FIND_DATAW found{};
        HANDLE search = ::FindFirstFileW((wideFromCp437(path) + L"\\*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return lastWindowsError();
        // FindFirstFileW has already delivered the first entry, so it is handled before the next
        // one is asked for.
        do {
            const std::wstring name = found.cFileName;
            if (name != L"." && name != L"..") names.push_back(cp437FromWide(name));
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
        return Status();
    }

    // The directory's inherited permissions apply on Windows.
    Status shareDirectory(const std::string&, const FileInfo&, std::uint32_t) override {
        return Status();
    }

    // Finds out what writing to a path would meet, without creating or changing a file. With fresh
    // set, the entry is only looked up, for an output that will be a new file; otherwise the
    // existing file is opened for writing, which also tests the right to do so. Both ways then
    // report free space and cluster size of the directory.
    Status probeOutput(const std::string& path, OutputProbe& probe, bool fresh) override {
        probe = OutputProbe();
        const std::wstring wide = wideFromCp437(path);
        if (fresh) {
            Status s = lookUp(path, probe.info);
            if (s.ok()) {
                probe.exists = true;
            } else if (!s.notFound()) {
                return s;
            }
        }
        // OPEN_EXISTING neither creates nor empties the file, and the handle is closed again at
        // once.
        HANDLE handle = fresh ? INVALID_HANDLE_VALUE
                              : ::CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        const std::wstring directory = directoryOf(wide);
        ULARGE_INTEGER available{};
        if (handle != INVALID_HANDLE_VALUE) {
            Status s = describeHandle(handle, probe.info);
            ::CloseHandle(handle);
            if (!s.ok()) return s;
            probe.exists = true;
        } else {
            const DWORD error = ::GetLastError();
            // Only a missing file is acceptable here. A missing directory gives
            // ERROR_PATH_NOT_FOUND and is returned, as are a denied or a shared-out open.
            if (!fresh && error != ERROR_FILE_NOT_FOUND) return windowsError(error);
            const DWORD attributes = ::GetFileAttributesW(directory.c_str());
            if (attributes == INVALID_FILE_ATTRIBUTES) return lastWindowsError();
            if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return windowsError(ERROR_DIRECTORY);
            // A file not there yet is described as what it would become, a regular file on the
            // directory's volume, so its device can be compared with that of other files.
            if (!probe.exists) {
                probe.info.regular = true;
                probe.info.device = volumeOf(directory);
            }
        }
        if (!::GetDiskFreeSpaceExW(directory.c_str(), &available, nullptr, nullptr))
            return lastWindowsError();
        probe.freeBytes = available.QuadPart;
        DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
        // The cluster size is optional: on failure blockSize keeps its default and the probe still
        // succeeds. With 8 sectors of 512 bytes it is 4096.
        if (::GetDiskFreeSpaceW(directory.c_str(), &sectorsPerCluster, &bytesPerSector,
                                &freeClusters, &clusters))
            probe.blockSize = static_cast<std::uint64_t>(sectorsPerCluster) * bytesPerSector;
        return Status();
    }

    Status deleteFile(const std::string& path) override {
        // A link itself may go (DeleteFile removes the link, not what it names); the folders
        // on the way must be the board's own.
        if (Status s = noReparsePoint(wideFromCp437(path), false); !s.ok()) return s;
        if (!::DeleteFileW(wideFromCp437(path).c_str())) return lastWindowsError();
        return Status();
    }

    // Without MOVEFILE_REPLACE_EXISTING a taken name fails the move, changing nothing.
    Status renameNoReplace(const std::string& from, const std::string& to) override {
        if (Status s = movable(from, to); !s.ok()) return s;
        if (!::MoveFileExW(wideFromCp437(from).c_str(), wideFromCp437(to).c_str(),
                           MOVEFILE_WRITE_THROUGH))
            return lastWindowsError();
        return Status();
    }

    Status renameReplacing(const std::string& from, const std::string& to) override {
        if (Status s = movable(from, to); !s.ok()) return s;
        if (!::MoveFileExW(wideFromCp437(from).c_str(), wideFromCp437(to).c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return lastWindowsError();
        return Status();
    }

    // Windows finds every name whatever its case.
    FoundName findName(const std::string& path) override {
        FoundName found;
        found.path = path;
        bool there = false;
        found.found = lookFor(path, there).ok() && there;
        return found;
    }

    // The entry itself, a link's own reparse point included, opened for its attributes only.
    Status lookUp(const std::string& path, FileInfo& info) override {
        // Backup semantics let this open directories as well as files. Sharing everything,
        // deletion included, keeps the brief look from getting in the way of other users of the
        // file.
        HANDLE handle = ::CreateFileW(
            wideFromCp437(path).c_str(), FILE_READ_ATTRIBUTES,
            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return lastWindowsError();
        Status s = describeHandle(handle, info);
        ::CloseHandle(handle);
        return s;
    }

    // FlushFileBuffers needs a handle with write access; nothing is written through it.
    Status syncFile(const std::string& path) override {
        HANDLE handle = ::CreateFileW(wideFromCp437(path).c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return lastWindowsError();
        Status s;
        // The error is taken before CloseHandle, which could replace it.
        if (!::FlushFileBuffers(handle)) s = lastWindowsError();
        ::CloseHandle(handle);
        return s;
    }

    // Owner and group do not apply: the folder's inherited permissions do.
    RunnerRights rightsOver(const FileInfo&) override {
        RunnerRights rights;
        // Reported the same for any file, whatever its owner; real refusals come from the Windows
        // calls themselves.
        rights.root = true;
        return rights;
    }

    OwnerNames ownerNames(const FileInfo& like) override {
        // The numeric ids serve as names; no account is looked up.
        return {std::to_string(like.owner), std::to_string(like.group)};
    }

    // A board's files are the folder's to give, by its inherited permissions: no user to
    // become.
    Status becomeOwnerOf(const FileInfo&) override { return Status(); }

    Status renameRefusal(const std::string&, std::string& why) override {
        // No reason is ever foreseen here; a rename that Windows refuses fails in the rename call.
        why.clear();
        return Status();
    }

    std::int64_t currentTime() override {
        FILETIME now{};
        ::GetSystemTimeAsFileTime(&now);
        // On the same scale as FileInfo's modified time, so the two can be compared directly.
        return nanosecondsOf(now);
    }

    // NTFS journals its metadata: a completed MoveFileEx with write-through is durable.
    Status syncDirectory(const std::string&) override { return Status(); }

    // A rename needs the right to add a file to the directory; opening the directory for it
    // asks the directory's ACL on the running user's behalf.
    Status checkRenamable() override {
        // Opening with this right only checks it; nothing is added to the directory.
        HANDLE handle = ::CreateFileW(L".", FILE_ADD_FILE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return lastWindowsError();
        ::CloseHandle(handle);
        return Status();
    }

  private:
    // A move is made between the board's own folders, of a name that is no link.
    static Status movable(const std::string& from, const std::string& to) {
        if (Status s = noReparsePoint(wideFromCp437(from), false); !s.ok()) return s;
        return noReparsePoint(wideFromCp437(to), false);
    }

    // Null until lockDirectory() takes the lock; closing it is what frees the directory for
    // another run.
    HANDLE lock_ = nullptr;
};

}  // namespace

std::unique_ptr<FileSystem> makeHostFileSystem() {
    return std::make_unique<WindowsFileSystem>();
}

}  // namespace quill
