// The file system as the program sees it: buffered streams, a rename that never replaces, and
// the fsyncs that make a rewrite durable. Each host has its own (posix/, windows/, made by
// host.h); the test doubles are in testing/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/output_mode.h"
#include "platform/status.h"
#include "text/dos_names.h"

namespace quill {

// What fstat tells of an open file, or lstat of a name.
struct FileInfo {
    bool regular = false;  // a plain file, not a pipe, device or directory
    bool directory = false;
    bool symbolicLink = false;  // only from lookUp, which does not follow links
    std::uint64_t size = 0;
    // Nanoseconds since 1970 of the last change to the data: a rename leaves it as it was.
    std::int64_t modified = 0;
    // Together they name the file: two names or descriptors of one file give the same pair.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t links = 1;  // names the file has (hard links)
    std::uint32_t mode = 0;   // the permission bits
    std::uint32_t owner = 0, group = 0;
};

// Whether two infos name one and the same file.
inline bool sameFile(const FileInfo& a, const FileInfo& b) {
    return a.device == b.device && a.inode == b.inode;
}

struct [[nodiscard]] ReadResult {
    Status status;
    // Bytes delivered. Fewer than asked for with an ok status means the file ended.
    std::size_t count = 0;
};

class InputFile {
  public:
    virtual ~InputFile() = default;
    // Reads up to `size` bytes, stopping early only at the end of the file or on an error.
    virtual ReadResult read(void* buffer, std::size_t size) = 0;
    // Positions the next read at an absolute byte offset.
    virtual Status seek(std::uint64_t offset) = 0;
    virtual Status describe(FileInfo& info) = 0;
    // The file's access ACL as the system stores it, to give the file that replaces it; empty
    // where it has none or the system keeps none.
    virtual std::string accessControl() { return std::string(); }
    // Reads what is left and gives the digest (digest.h) of every byte the file delivered
    // from its start. Fails for a file that was positioned by seek.
    virtual Status readToEnd(std::uint64_t& digest) = 0;
};

// Writes may be held in a buffer until flush, sync or close; an error can surface at any of
// them. Dropping an open file closes it without reporting.
class OutputFile {
  public:
    virtual ~OutputFile() = default;
    virtual Status write(std::string_view bytes) = 0;
    // A line break, then `text`, which holds none: a text file's next line, which need not be
    // searched for line breaks. A text output writes the break as CR LF.
    virtual Status writeLine(std::string_view text) {
        Status s = write("\n");
        return s.ok() ? write(text) : s;
    }
    // The pieces one after another, as that many writes would put them. A host may hand them
    // over in one call, without copying them into a buffer first.
    virtual Status writeGathered(std::span<const std::string_view> pieces) {
        for (std::string_view piece : pieces) {
            if (Status s = write(piece); !s.ok()) return s;
        }
        return Status();
    }
    virtual Status flush() = 0;
    // Flushes, then asks the device to hold the data (fsync).
    virtual Status sync() = 0;
    virtual Status close() = 0;
    virtual Status describe(FileInfo& info) = 0;
    // Empties the file (a regular one; the caller leaves devices as they are).
    virtual Status truncate() = 0;
    // Gives the file the permission bits of `like`, and its owner and group as far as the
    // running user may: both as root, else the group alone where the user is a member of it;
    // what the user may not change is no failure.
    virtual Status adoptOwnerAndMode(const FileInfo& like) = 0;
    // The owner and group alone, on the same terms; the mode stays as the umask made it.
    virtual Status adoptOwner(const FileInfo& like) = 0;
    // Gives the file an access ACL taken from accessControl(); a file system that keeps none
    // is no failure.
    virtual Status setAccessControl(const std::string& acl) = 0;
    // Bytes the running user may still write to the file system that holds the file.
    virtual Status freeSpace(std::uint64_t& bytes) = 0;
    // The digest (digest.h) of every byte written since the file was opened or truncated,
    // once they are flushed; 0 for a text output, which keeps none (only the record files'
    // digests are ever recorded).
    virtual std::uint64_t digest() const = 0;
};

template <class File>
struct [[nodiscard]] Opened {
    std::unique_ptr<File> file;  // null when the open failed
    Status status;
    bool created = false;  // an output that did not exist before this open
};

// What opening a path for writing would meet, found without creating or changing anything.
struct OutputProbe {
    bool exists = false;  // a file is there; `info` is what it is
    // For a file to be created, `info` says only where: the device of its directory.
    FileInfo info;
    std::uint64_t freeBytes = 0;     // what the running user may write to that file system
    std::uint64_t blockSize = 4096;  // the unit its files take room in (f_frsize)
};

// What the running user may do with the files of a given owner and group.
struct RunnerRights {
    bool root = false;     // may give a file any owner and group
    bool owner = false;    // is the owner
    bool inGroup = false;  // is a member of the group, so may give a file that group
};

// An owner and a group as the system names them, or their numbers.
struct OwnerNames {
    std::string owner, group;
};

enum class DirectoryLock {
    kTaken,          // this process holds it until it ends
    kHeldElsewhere,  // another process holds it
    kUnsupported,    // the file system keeps no such locks (ENOLCK, EOPNOTSUPP, ENOSYS)
    kFailed,         // the lock could not be asked for: the status says why
};

struct [[nodiscard]] LockOutcome {
    DirectoryLock lock = DirectoryLock::kTaken;
    Status failure;  // for kFailed
};

// A process, as a lock file names it.
struct ProcessName {
    std::uint64_t pid = 0;
    std::string host;
};

// What an open does with a symbolic link at the path's last name. A link in the folders on the
// way, or one followed here, is followed only where the running user or the owner of the folder
// that holds it made it, as the kernel's protected-symlinks rule has it; any other makes the
// call fail with "a symbolic link that another user made".
enum class FinalLink {
    kFollow,  // CONFIG.RA, which may be a link to the BBS's own
    kRefuse,  // the user base and QUILLM.GEN: a link there fails the open
};

// Why a call refused a link that another user made (and on Windows any reparse point in the
// way of a change).
extern const char* const kUntrustedLink;

class FileSystem {
  public:
    virtual ~FileSystem() = default;
    // An exclusive lock on the current directory, without waiting, held as long as the file
    // system object lives. Only programs that ask for it are kept out: the BBS does not.
    virtual LockOutcome lockDirectory() = 0;
    // This process, and whether one a lock file names still runs: a process of another host
    // is taken to run, since nobody here can tell.
    virtual ProcessName thisProcess() = 0;
    virtual bool running(const ProcessName& process) = 0;
    // Paths are relative to the current directory. A backslash in a path is a directory
    // separator (the BBS configuration is written for DOS) and is opened as "/". Opens never
    // wait: a pipe without a writer, or without a reader, gives what is there or fails. No call
    // follows a link another user made (FinalLink); those that create, remove or rename take
    // the last name as it is, a link too.
    virtual Opened<InputFile> openForReading(const std::string& path, FinalLink link) = 0;
    // Creates the file, or opens an existing one as it is: truncate() empties it. A link there
    // is written through, as FinalLink::kFollow allows.
    virtual Opened<OutputFile> openForWriting(const std::string& path, OutputMode mode) = 0;
    // Creates a new file; fails with EEXIST, changing nothing, when the name is taken.
    virtual Opened<OutputFile> createFile(const std::string& path, OutputMode mode) = 0;
    // Creates a directory; fails with EEXIST when the name is taken.
    virtual Status createDirectory(const std::string& path) = 0;
    // Removes an empty directory.
    virtual Status removeDirectory(const std::string& path) = 0;
    // The names of a directory's entries, "." and ".." left out, in no particular order.
    virtual Status listDirectory(const std::string& path, std::vector<std::string>& names) = 0;
    // Gives a directory the owner and group of `like` where the running user may (as
    // adoptOwner does for a file), and the permission bits `mode`: through the directory
    // itself, never a link, and only one the running user owns, as one it just made.
    virtual Status shareDirectory(const std::string& path, const FileInfo& like,
                                  std::uint32_t mode) = 0;
    // What openForWriting would find at `path`, creating nothing: the error an open would
    // fail with (a missing directory, no right to create the file), or the file that is there,
    // or that one can be created. With `fresh` the file there is to be moved away and a new
    // one created: only the right to create counts, and `info` is what lookUp tells of it.
    virtual Status probeOutput(const std::string& path, OutputProbe& probe, bool fresh) = 0;
    // Removes the name of a file this run created and will not keep.
    virtual Status deleteFile(const std::string& path) = 0;
    // Fails with EEXIST, changing nothing, when `to` exists; never replaces a file.
    virtual Status renameNoReplace(const std::string& from, const std::string& to) = 0;
    // Puts `from` in the place of `to` in one step, replacing the file there: for a report
    // written whole beside the one it replaces.
    virtual Status renameReplacing(const std::string& from, const std::string& to) = 0;
    // The path as DOS would find it (dos_names.h): on a file system that tells case apart,
    // each component that exists is given the spelling of its one entry equal to it ignoring
    // case. Where the file system ignores case already, the path as it is.
    virtual FoundName findName(const std::string& path) = 0;
    // findName of each path, in order, with each directory listed once for them all.
    virtual std::vector<FoundName> findNames(const std::vector<std::string>& paths) {
        std::vector<FoundName> found;
        found.reserve(paths.size());
        for (const std::string& path : paths)
            found.push_back(findName(path));
        return found;
    }
    // What the directory entry of that name is, without following a symbolic link (lstat).
    // A missing entry fails with ENOENT (on Windows its own code for a missing file).
    virtual Status lookUp(const std::string& path, FileInfo& info) = 0;
    // Asks the device to hold the file's data, written by this process or another (fsync).
    virtual Status syncFile(const std::string& path) = 0;
    // Makes the renames and creations in a directory durable. A file system that cannot sync
    // a directory at all counts as done.
    virtual Status syncDirectory(const std::string& directory) = 0;
    // Whether the current directory can be opened and the running user may create and rename
    // files in it: an error in the system's words when not.
    virtual Status checkRenamable() = 0;

    // The time a file written now would be given, in nanoseconds since 1970: the system's
    // clock, which is the one the file system's times come from.
    virtual std::int64_t currentTime() = 0;
    // What the running user may do with files of `like`'s owner and group.
    virtual RunnerRights rightsOver(const FileInfo& like) = 0;
    // The names of the owner and group of `like`, for a message: looked up only when one is
    // said, since the lookup may ask a directory server.
    virtual OwnerNames ownerNames(const FileInfo& like) = 0;
    // Run by root, makes the process `like`'s owner for good (that user's groups from the group
    // database, `like`'s group, then its user), so that what the run creates is the owner's
    // and no link planted in the board reaches beyond what the owner may. Nothing to do for
    // another runner, or where `like` belongs to root; a host without users does nothing.
    virtual Status becomeOwnerOf(const FileInfo& like) = 0;
    // Why the file cannot be renamed whatever the directory allows: "immutable" or
    // "append-only" (Linux's file attributes), or empty. A file system that keeps no such
    // attributes gives empty.
    virtual Status renameRefusal(const std::string& path, std::string& why) = 0;

    // Whether any directory entry of that name exists: a file, a directory, a symbolic link,
    // a dangling one too. Only absence says no; a look-up that fails otherwise cannot tell, and
    // is that failure.
    Status lookFor(const std::string& path, bool& there) {
        FileInfo info;
        Status s = lookUp(path, info);
        there = s.ok();
        return s.ok() || s.notFound() ? Status() : s;
    }
};

// The host form of a DOS-style path: every backslash becomes "/".
std::string hostPath(std::string_view path);

}  // namespace quill
