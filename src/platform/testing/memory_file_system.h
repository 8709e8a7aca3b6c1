// An in-memory file system for tests. It behaves like the POSIX one: "\" and "/" both separate
// directories, a file can only be created in a directory that exists, and a rename never
// replaces. Files are shared nodes that count their names, as hard links do.
//
// It is as strict as a disk about what a power cut loses: the data written to a file since
// that file was last synced, and of the entries created, renamed or removed in a directory
// since that directory was last synced, all but any prefix of them in the order they were
// made (a journaling file system commits its metadata in order). Files set up by a test are
// durable from the start.
//
// With actAsWindows() it also refuses, as Windows does, to delete or rename a file that is
// open. With renameByLinking() a rename is made as the POSIX fallback makes it where
// renameat2 is refused: a hard link to the new name, synced with its directory, then the
// removal of the old one, two directory operations a power cut can part.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace quill {

class MemoryFileSystem final : public FileSystem {
  public:
    // A file's contents and what its open handles need to know of it.
    struct Node {
        std::string data;
        std::string durable;        // what survives a power cut
        std::int64_t modified = 0;  // a tick of the file system's own clock
        std::uint64_t inode = 0;
        int openCount = 0;
        std::uint64_t links = 0;  // names the file has
        std::uint32_t mode = 0644, owner = 0, group = 0;
        std::string acl;  // the access ACL, as the system would store it
    };

    MemoryFileSystem();

    void addFile(const std::string& path, std::string contents);
    void addDirectory(const std::string& path);
    // A second name of the file `existing`, as a hard link gives.
    void addLink(const std::string& path, const std::string& existing);
    // A symbolic link to `target` (a path from the top, as every path here), made by the user
    // `owner`: opens follow it where the host would, that is where the runner or the owner of
    // the folder that holds it made it; lookUp sees the link itself.
    void addSymbolicLink(const std::string& path, const std::string& target,
                         std::uint32_t owner = 0);
    void removeFile(const std::string& path);
    // Every later open of `path` fails with `error`.
    void failOpen(const std::string& path, int error);
    // Every later lookUp of `path` fails with `error`.
    void failLookUp(const std::string& path, int error);
    // Another process is taken to hold the directory's lock, or no longer to.
    void holdDirectoryLockElsewhere(bool held = true) { lockHeldElsewhere_ = held; }
    // Every later lock fails with `error`, or with ENOLCK as a file system without locks.
    void failLock(int error) { lockError_ = error; }
    // Processes of this host that run, by number; this process is 4242 of "memory".
    void setRunning(std::set<std::uint64_t> pids) { running_ = std::move(pids); }
    // The running user may not create or rename files in the directory.
    void refuseRenames(int error) { renameError_ = error; }
    // What every file's freeSpace() and every probe reports.
    void setFreeSpace(std::uint64_t bytes, std::uint64_t blockSize = 4096) {
        freeSpace_ = bytes;
        blockSize_ = blockSize;
    }
    void setAccessControl(const std::string& path, std::string acl);
    void setOwnerAndMode(const std::string& path, std::uint32_t mode, std::uint32_t owner,
                         std::uint32_t group);
    // The device number files report, as a remount changes it.
    void setDevice(std::uint64_t device) { device_ = device; }
    // Times are kept in steps of `nanoseconds`, as FAT and small-inode ext4 keep whole seconds.
    void setTimeStep(std::int64_t nanoseconds) { timeStep_ = nanoseconds; }
    // Another program writes `bytes` over the file's own from `offset` on.
    void writeAt(const std::string& path, std::size_t offset, const std::string& bytes);
    void actAsWindows() { windows_ = true; }
    // The groups the group database gives `uid`, which becomeOwnerOf takes on.
    void setGroupsOf(std::uint32_t uid, std::vector<std::uint32_t> groups) {
        groupsOf_[uid] = std::move(groups);
    }
    // The user runs are taken to run as; root unless set.
    void runAs(std::uint32_t uid, std::uint32_t gid, std::vector<std::uint32_t> groups = {}) {
        runner_ = {uid, gid, std::move(groups)};
    }
    // A file that refuses renames and removals as Linux's immutable or append-only attribute
    // does: `why` is "immutable" or "append-only".
    void setAttribute(const std::string& path, std::string why);
    void renameByLinking() { linking_ = true; }
    // The user the run became, as root, by becomeOwnerOf; none when it stayed as it was.
    std::optional<std::uint32_t> becameOwner() const { return became_; }
    // The file's (or directory's) permission bits, owner and group; zeros when there is none.
    FileInfo infoOf(const std::string& path) const;
    std::vector<std::string> directoryNames() const;  // sorted, the current one left out

    // Directory operations made since their directory was last synced, oldest first.
    std::size_t pendingOperations() const { return pending_.size(); }
    // The machine loses its power: only what was made durable is left, and of the directory
    // operations still pending the first `kept`. Nothing stays open.
    void powerCut(std::size_t kept = 0);
    // The power goes on a file system that orders no directory's operations after another's:
    // each directory keeps at most the first `kept[d]` of the pending operations that touch
    // it (none where it is not named), whatever the others keep. An operation stays whole (a
    // rename from one directory to another is in both or in neither), so a directory keeps
    // fewer where an operation it shares with another is lost there: what is kept of each
    // directory is still a prefix of its own.
    void powerCutByDirectory(const std::map<std::string, std::size_t>& kept);
    // The power goes on a file system that keeps no order even within a directory: every
    // pending operation reaches the disk, each whole, but those `lost` names (counted from the
    // oldest).
    void powerCutLosing(const std::set<std::size_t>& lost);
    // The directories with pending entries, and how many pending operations touch each.
    std::map<std::string, std::size_t> pendingByDirectory() const;
    // Everything as it is now reaches the disk, as sync(1) makes it.
    void syncEverything();

    // A copy of everything, durable state and pending operations included, sharing nothing with
    // this one: a snapshot to try a run on. With `newIdentities` every file gets a new inode,
    // as a board copied with cp -a (times kept) does.
    MemoryFileSystem clone(bool newIdentities = false) const;
    // What another program holding `path` open writes into it later, wherever it is renamed
    // to by then: the file itself, to give to writeInto.
    std::shared_ptr<Node> fileAt(const std::string& path) const;
    void writeInto(const std::shared_ptr<Node>& file, std::size_t offset, const std::string& bytes);

    bool exists(const std::string& path) const;
    std::optional<std::string> contents(const std::string& path) const;
    std::vector<std::string> fileNames() const;  // sorted
    std::vector<std::pair<std::string, std::string>> renames() const { return renames_; }

    LockOutcome lockDirectory() override;
    ProcessName thisProcess() override { return {4242, "memory"}; }
    bool running(const ProcessName& process) override {
        return process.host != "memory" || process.pid == 4242 || running_.count(process.pid) > 0;
    }
    Opened<InputFile> openForReading(const std::string& path, FinalLink link) override;
    Opened<OutputFile> openForWriting(const std::string& path, OutputMode mode) override;
    Opened<OutputFile> createFile(const std::string& path, OutputMode mode) override;
    Status createDirectory(const std::string& path) override;
    Status removeDirectory(const std::string& path) override;
    Status listDirectory(const std::string& path, std::vector<std::string>& names) override;
    Status shareDirectory(const std::string& path, const FileInfo& like,
                          std::uint32_t mode) override;
    Status probeOutput(const std::string& path, OutputProbe& probe, bool fresh) override;
    Status deleteFile(const std::string& path) override;
    Status renameNoReplace(const std::string& from, const std::string& to) override;
    Status renameReplacing(const std::string& from, const std::string& to) override;
    FoundName findName(const std::string& path) override;
    Status lookUp(const std::string& path, FileInfo& info) override;
    Status syncFile(const std::string& path) override;
    Status syncDirectory(const std::string& directory) override;
    Status checkRenamable() override;
    // The file system's own clock, which every change moves on by one tick.
    std::int64_t currentTime() override;
    RunnerRights rightsOver(const FileInfo& like) override;
    OwnerNames ownerNames(const FileInfo& like) override;
    Status becomeOwnerOf(const FileInfo& like) override;
    Status renameRefusal(const std::string& path, std::string& why) override;

  private:
    using Entries = std::map<std::string, std::shared_ptr<Node>>;
    // One entry given a file, or with none removed; or a directory made or removed.
    struct Change {
        Change(std::string p, std::shared_ptr<Node> n, bool dir = false, bool there = false,
               std::string from = std::string())
            : path(std::move(p)),
              node(std::move(n)),
              directory(dir),
              present(there),
              movedFrom(std::move(from)) {}
        std::string path;
        std::shared_ptr<Node> node;
        bool directory = false, present = false;
        // A directory renamed: the path it had, whose entries it takes along.
        std::string movedFrom;
    };
    // A directory's own permission bits, owner and group.
    struct Folder {
        std::uint32_t mode = 0755, owner = 0, group = 0;
    };
    // Changes a power cut keeps or loses together, such as the two halves of a rename.
    using Operation = std::vector<Change>;

    // The path as the host would reach it: each link on the way, and with `followLast` one at
    // the last name, replaced by its target where the runner or the owner of the folder
    // holding it made it; any other link fails the walk, as a loop does.
    Status walk(const std::string& path, bool followLast, std::string& reached) const;
    // The first symbolic link on the way in `p`, replaced by its target where the walk may
    // follow it; `replaced` says whether there was one.
    Status followFirstLink(std::string& p, bool followLast, bool& replaced) const;
    Opened<OutputFile> openReached(const std::string& p, OutputMode mode);
    // The live entries changed, and the change queued until its directory is synced.
    void change(Operation operation);
    // A directory's change made to a set of entries, live or durable.
    template <class Folders>
    static void applyDirectory(Entries& files, Folders& folders, const Change& c);
    Status renameDirectory(const std::string& src, const std::string& dst);
    // What syncDirectory makes durable, for the directory `dir` as a walk reached it.
    void syncFolder(const std::string& dir);
    void describe(const Node& node, FileInfo& info) const;
    // The names directly in `dir`: files, directories and links.
    std::vector<std::string> namesIn(const std::string& dir) const;
    bool taken(const std::string& path) const;

    Entries files_;
    Entries durableFiles_;  // as of each directory's last sync
    std::vector<Operation> pending_;
    // What a cut leaves once the pending changes that survive it were made durable.
    void loseWhatWasPending();
    void makeDurable(const Change& c);
    std::map<std::string, Folder> directories_, durableDirectories_;
    std::map<std::string, int> openFailures_, lookUpFailures_;
    struct Link {
        std::string target;
        std::uint32_t owner = 0;
    };
    std::map<std::string, Link> symbolicLinks_;
    std::vector<std::pair<std::string, std::string>> renames_;
    bool lockHeldElsewhere_ = false, windows_ = false, linking_ = false;
    int lockError_ = 0;
    std::set<std::uint64_t> running_;
    int renameError_ = 0;
    std::uint64_t freeSpace_ = std::uint64_t(1) << 40, blockSize_ = 4096;
    std::uint64_t device_ = 1, nextInode_ = 100;
    std::int64_t timeStep_ = 1;
    struct Runner {
        std::uint32_t uid = 0, gid = 0;
        std::vector<std::uint32_t> groups;
    } runner_;
    std::optional<std::uint32_t> became_;
    std::map<std::uint32_t, std::vector<std::uint32_t>> groupsOf_;
    std::map<std::string, std::string> attributes_;  // path -> "immutable" or "append-only"
    bool grants(const FileInfo& like, bool group) const;

    friend class MemoryInputFile;
    friend class MemoryOutputFile;
};

}  // namespace quill
