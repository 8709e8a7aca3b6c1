/*
 * Keeps a whole file system in maps, in two states: the live one that calls see and the durable
 * one that a power cut leaves. A path is normalised, walked through symbolic links and checked;
 * file and folder entries then change through change(), which updates the live maps at once and
 * queues the operation in pending_. syncFolder() carries one directory's queued entries to the
 * durable maps; the power cuts carry a chosen part, drop the rest and make the durable state live.
 * Both states share the nodes, and a node holds its live and durable bytes side by side, so names
 * and contents become durable separately.
 */
#include "platform/testing/memory_file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/testing/text_mode_file.h"
#include "text/digest.h"

namespace quill {
namespace {

// Gives a path the spelling the maps use as key: leading "./" and trailing slashes go, and the
// root becomes the empty string. "./TXT/" gives "TXT" and "." gives "".
std::string normal(const std::string& path) {
    std::string p = hostPath(path);
    while (p.rfind("./", 0) == 0)
        p.erase(0, 2);
    // A lone "/" is kept, as emptying it would turn it into the key of the root folder.
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return p == "." ? "" : p;
}

// "HIS/1/a" gives "HIS/1", and "a" gives "", which is the root's key, so names at the top need no
// case of their own.
std::string parentOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

// The file system's clock: every change of a file's data gets a later time.
std::int64_t tick = 1000000000;
// The counter is one for the whole process, so a clone and its original draw from the same
// sequence and later changes in either get different ticks.
std::int64_t nextTick() {
    return ++tick;
}

// Sets or removes one entry of `entries`.
void apply(std::map<std::string, std::shared_ptr<MemoryFileSystem::Node>>& entries,
           const std::string& path, const std::shared_ptr<MemoryFileSystem::Node>& node) {
    // A null node means that the name goes. Erasing an absent name does nothing, which happens
    // when a power cut keeps a removal but loses the creation before it.
    if (node) {
        entries[path] = node;
    } else {
        entries.erase(path);
    }
}

template <class Folders>
void applyFolder(Folders& folders, const std::string& path, bool present) {
    if (present) {
        // A folder already present keeps its owner and mode, since emplace does not overwrite; a
        // new one starts with the defaults.
        folders.emplace(path, typename Folders::mapped_type());
    } else {
        folders.erase(path);
    }
}

}  // namespace

// Fills `info` afresh, so nothing of an earlier look remains. The time is rounded down to a
// multiple of timeStep_, which must not be zero: with a step of 10, 1000000007 reads as
// 1000000000, and two changes within one step look alike.
void MemoryFileSystem::describe(const Node& node, FileInfo& info) const {
    info = FileInfo();
    info.regular = true;
    info.size = node.data.size();
    info.modified = node.modified - node.modified % timeStep_;
    info.device = device_;
    info.inode = node.inode;
    info.links = node.links;
    info.mode = node.mode;
    info.owner = node.owner;
    info.group = node.group;
}

// A reading handle on a node, not on a name: it shares ownership, so the bytes stay readable after
// the file is renamed or deleted. Its open count is what deletion and renames look at when acting
// as Windows. The file system must outlive the handle, which refers to it.
class MemoryInputFile final : public InputFile {
  public:
    MemoryInputFile(const MemoryFileSystem& fs, std::shared_ptr<MemoryFileSystem::Node> node)
        : fs_(fs), node_(std::move(node)) {
        ++node_->openCount;
    }
    ~MemoryInputFile() override { --node_->openCount; }
    ReadResult read(void* buffer, std::size_t size) override {
        // The offset can lie past the end after a seek or a truncation through another handle. The
        // comparison comes first because the unsigned subtraction would wrap; the read then
        // succeeds with 0 bytes, as at the end of a file.
        std::size_t available = node_->data.size() > offset_ ? node_->data.size() - offset_ : 0;
        std::size_t n = std::min(size, available);
        if (n > 0) std::memcpy(buffer, node_->data.data() + offset_, n);
        digest_.add(node_->data.data() + offset_, n);
        offset_ += n;
        return {Status(), n};
    }
    Status seek(std::uint64_t offset) override {
        offset_ = static_cast<std::size_t>(offset);
        // Even a seek back to 0 counts: the digest has already taken in the delivered bytes and is
        // not rewound, so readToEnd() refuses from here on.
        sequential_ = false;
        return Status();
    }
    // Digests the rest without delivering it, so that the value covers the whole file. After a
    // read of 4 bytes from "abcdef" the digest holds "abcd", and this adds "ef".
    Status readToEnd(std::uint64_t& digest) override {
        if (!sequential_) return Status::failure("the file was not read from its start");
        if (offset_ < node_->data.size())
            digest_.add(node_->data.data() + offset_, node_->data.size() - offset_);
        offset_ = node_->data.size();
        digest = digest_.value();
        return Status();
    }
    Status describe(FileInfo& info) override {
        fs_.describe(*node_, info);
        return Status();
    }
    std::string accessControl() override { return node_->acl; }

  private:
    const MemoryFileSystem& fs_;
    std::shared_ptr<MemoryFileSystem::Node> node_;
    std::size_t offset_ = 0;
    ContentDigest digest_;  // of the bytes delivered, in order
    bool sequential_ = true;
};

// A writing handle that appends to its node. It has no offset, so replacing the contents takes a
// truncate() first. After close() the calls that touch the node give EBADF, while digest() can
// still be asked.
class MemoryOutputFile final : public OutputFile {
  public:
    MemoryOutputFile(const MemoryFileSystem& fs, std::shared_ptr<MemoryFileSystem::Node> node)
        : fs_(fs), node_(std::move(node)) {
        ++node_->openCount;
    }
    ~MemoryOutputFile() override {
        // close() has already given the count back; without this check a closed file would be
        // subtracted twice.
        if (!closed_) --node_->openCount;
    }
    Status write(std::string_view bytes) override {
        if (closed_) return Status::fromErrno(EBADF);
        node_->data.append(bytes);
        node_->modified = nextTick();
        digest_.add(bytes.data(), bytes.size());
        return Status();
    }
    Status flush() override { return closed_ ? Status::fromErrno(EBADF) : Status(); }
    Status sync() override {
        if (closed_) return Status::fromErrno(EBADF);
        // Secures the contents, not the name: a new file also needs its directory synced, or a
        // power cut loses it. The whole data is copied, so bytes written through another handle
        // become durable too.
        node_->durable = node_->data;
        return Status();
    }
    Status close() override {
        if (closed_) return Status::fromErrno(EBADF);
        closed_ = true;
        --node_->openCount;
        return Status();
    }
    Status describe(FileInfo& info) override {
        if (closed_) return Status::fromErrno(EBADF);
        fs_.describe(*node_, info);
        return Status();
    }
    Status truncate() override {
        if (closed_) return Status::fromErrno(EBADF);
        // The durable bytes stay until the next sync(), so a power cut in between brings the old
        // contents back.
        node_->data.clear();
        node_->modified = nextTick();
        digest_.reset();
        return Status();
    }
    // The mode is taken even where owner or group could not be: adoptOwner() skips what the runner
    // may not give and still succeeds. A caller who must know the result has to describe() the
    // file afterwards.
    Status adoptOwnerAndMode(const FileInfo& like) override {
        if (closed_) return Status::fromErrno(EBADF);
        if (Status s = adoptOwner(like); !s.ok()) return s;
        node_->mode = like.mode;
        return Status();
    }
    Status adoptOwner(const FileInfo& like) override {
        if (closed_) return Status::fromErrno(EBADF);
        // As root both; else the group alone where the runner is a member of it.
        if (fs_.runner_.uid == 0) node_->owner = like.owner;
        if (fs_.grants(like, true)) node_->group = like.group;
        return Status();
    }
    Status setAccessControl(const std::string& acl) override {
        if (closed_) return Status::fromErrno(EBADF);
        node_->acl = acl;
        return Status();
    }
    Status freeSpace(std::uint64_t& bytes) override {
        // The configured figure as it stands; bytes written are not taken off it.
        bytes = fs_.freeSpace_;
        return Status();
    }
    std::uint64_t digest() const override { return digest_.value(); }

  private:
    const MemoryFileSystem& fs_;
    std::shared_ptr<MemoryFileSystem::Node> node_;
    bool closed_ = false;
    ContentDigest digest_;  // of the bytes this handle wrote
};

MemoryFileSystem::MemoryFileSystem() {
    // The root must be in both maps: creating a name looks for its parent in the live one, and a
    // power cut drops whatever has no parent in the durable one.
    directories_[""] = Folder();
    durableDirectories_[""] = Folder();
}

// Applies one directory change to a pair of maps, live or durable. Without movedFrom it adds or
// removes the folder's key. With it the keys below the old name are rewritten: moving HIS to OLD
// turns HIS/1/a into OLD/1/a. The old folder's own key is left for the operation's second change.
template <class Folders>
void MemoryFileSystem::applyDirectory(Entries& files, Folders& folders, const Change& c) {
    if (c.movedFrom.empty()) {
        applyFolder(folders, c.path, c.present);
        return;
    }
    // Everything inside goes along with the directory, in one step.
    auto moveKeys = [&c](auto& map) {
        // The slash keeps a neighbour such as HIS2 out. Keys are sorted, so those below the folder
        // stand together from lower_bound on. The new keys must not fall into that range, or the
        // loop would meet them again; renameDirectory() refuses a target inside its source.
        const std::string prefix = c.movedFrom + "/";
        for (auto it = map.lower_bound(prefix);
             it != map.end() && it->first.rfind(prefix, 0) == 0;) {
            map[c.path + it->first.substr(c.movedFrom.size())] = it->second;
            it = map.erase(it);
        }
    };
    // In the durable maps the source may be absent because its creation is still pending; the
    // target then starts with default attributes.
    auto folder = folders.find(c.movedFrom);
    folders[c.path] = folder == folders.end() ? typename Folders::mapped_type() : folder->second;
    moveKeys(files);
    moveKeys(folders);
}

// Takes changes that belong together, such as the new and the old name of a rename, applies them
// to the live maps in order and queues them as one operation. Nothing is refused here, so callers
// make their checks first.
void MemoryFileSystem::change(Operation operation) {
    for (const Change& c : operation) {
        if (c.directory) {
            applyDirectory(files_, directories_, c);
            continue;
        }
        auto old = files_.find(c.path);
        // The links count live names. Renaming a to b raises the file's count from 1 to 2 with the
        // new name, then lowers it to 1 as the old one goes. A file whose name is taken over loses
        // one here too.
        if (old != files_.end()) --old->second->links;
        if (c.node) ++c.node->links;
        apply(files_, c.path, c.node);
    }
    pending_.push_back(std::move(operation));
}

// Places a file as if it had been synced long before: contents and name are durable from the
// start. The parent folder is neither checked nor created, so it should be added as well, or a
// power cut drops the file.
void MemoryFileSystem::addFile(const std::string& path, std::string contents) {
    auto node = std::make_shared<Node>();
    node->durable = contents;
    node->data = std::move(contents);
    node->modified = nextTick();
    node->inode = ++nextInode_;
    change({{normal(path), node}});
    apply(durableFiles_, normal(path), node);
    // change() has just queued this operation. Taking it off again keeps the pending count and the
    // indexes of a power cut to what the code under test did.
    pending_.pop_back();
}

void MemoryFileSystem::addLink(const std::string& path, const std::string& existing) {
    // A missing file throws from at() here: a mistake in a test's setup shows at once.
    auto node = files_.at(normal(existing));
    change({{normal(path), node}});
    apply(durableFiles_, normal(path), node);
    pending_.pop_back();
}

void MemoryFileSystem::removeFile(const std::string& path) {
    if (!files_.count(normal(path))) return;
    change({{normal(path), nullptr}});
    apply(durableFiles_, normal(path), nullptr);
    pending_.pop_back();
}

void MemoryFileSystem::addSymbolicLink(const std::string& path, const std::string& target,
                                       std::uint32_t owner) {
    // The target is read from the root, not from the link's folder. Links have no pending or
    // durable state, so a power cut leaves them as they are.
    symbolicLinks_[normal(path)] = Link{normal(target), owner};
}

void MemoryFileSystem::setAccessControl(const std::string& path, std::string acl) {
    files_.at(normal(path))->acl = std::move(acl);
}

// Resolves a path by replacing one link at a time until none is left, and gives the final key in
// `reached`. With followLast false a link at the last name stays, for the caller to refuse, remove
// or describe. `reached` need not exist.
Status MemoryFileSystem::walk(const std::string& path, bool followLast,
                              std::string& reached) const {
    std::string p = normal(path);
    // The round that finds no link ends the walk, so 40 links in a row pass and a 41st gives
    // ELOOP; a link that points to itself ends here too.
    for (int hops = 0; hops <= 40; ++hops) {
        bool replaced = false;
        if (Status s = followFirstLink(p, followLast, replaced); !s.ok()) return s;
        if (!replaced) {
            reached = p;
            return Status();
        }
    }
    return Status::fromErrno(ELOOP);
}

// Tries the prefixes from the left. For "BOARD/folder/new" it looks at "BOARD", then at
// "BOARD/folder"; if that is a link to "OUTSIDE", the path becomes "OUTSIDE/new". It returns after
// one replacement, because the new path can hold links at its beginning and has to be searched
// afresh.
Status MemoryFileSystem::followFirstLink(std::string& p, bool followLast, bool& replaced) const {
    replaced = false;
    for (std::size_t from = 0;;) {
        const std::size_t end = p.find('/', from);
        const std::string prefix = p.substr(0, end);
        const bool last = end == std::string::npos;
        auto link = symbolicLinks_.find(prefix);
        if (link != symbolicLinks_.end() && (!last || followLast)) {
            auto holder = directories_.find(parentOf(prefix));
            const std::uint32_t folderOwner =
                holder == directories_.end() ? 0 : holder->second.owner;
            // A link counts if the runner or the owner of its folder made it. In a folder of user
            // 500, a runner 500 is refused a link made by 501. Root gets no exception; a folder
            // not in the map counts as root's.
            if (link->second.owner != runner_.uid && link->second.owner != folderOwner)
                return Status::failure(kUntrustedLink);
            p = last ? link->second.target : normal(link->second.target + p.substr(end));
            replaced = true;
            return Status();
        }
        if (last) return Status();
        from = end + 1;
    }
}

void MemoryFileSystem::setAttribute(const std::string& path, std::string why) {
    attributes_[normal(path)] = std::move(why);
}

// Whether the runner could give a file this owner, or with `group` this group. Root may give both;
// others match by their own user, or by their main group or one of the further ones.
bool MemoryFileSystem::grants(const FileInfo& like, bool group) const {
    if (runner_.uid == 0) return true;
    if (!group) return runner_.uid == like.owner;
    if (runner_.gid == like.group) return true;
    for (std::uint32_t g : runner_.groups)
        if (g == like.group) return true;
    return false;
}

RunnerRights MemoryFileSystem::rightsOver(const FileInfo& like) {
    RunnerRights rights;
    rights.root = runner_.uid == 0;
    rights.owner = runner_.uid == like.owner;
    rights.inGroup = grants(like, true);
    return rights;
}

OwnerNames MemoryFileSystem::ownerNames(const FileInfo& like) {
    return {"user" + std::to_string(like.owner), "group" + std::to_string(like.group)};
}

// Drops root's rights for those of the file's owner. For a runner who is not root, or a file of
// root's, nothing changes and the call still succeeds. A later call has no effect, since the
// runner is then no longer root.
Status MemoryFileSystem::becomeOwnerOf(const FileInfo& like) {
    if (runner_.uid != 0 || like.owner == 0) return Status();
    auto groups = groupsOf_.find(like.owner);
    runner_ = {like.owner, like.group,
               groups == groupsOf_.end() ? std::vector<std::uint32_t>() : groups->second};
    became_ = like.owner;
    return Status();
}

// An empty `why` means that no attribute stands in the way. An attribute set on the name is also
// what makes deleteFile() and the renames give EPERM, so asking here first foretells that refusal.
Status MemoryFileSystem::renameRefusal(const std::string& path, std::string& why) {
    std::string p;
    if (Status s = walk(path, false, p); !s.ok()) return s;
    auto it = attributes_.find(p);
    why = it == attributes_.end() ? std::string() : it->second;
    return Status();
}

std::int64_t MemoryFileSystem::currentTime() {
    // Rounded as describe() rounds, so this can be compared with a file's time. Asking does not
    // advance the clock.
    return tick - tick % timeStep_;
}

void MemoryFileSystem::writeAt(const std::string& path, std::size_t offset,
                               const std::string& bytes) {
    writeInto(files_.at(normal(path)), offset, bytes);
}

std::shared_ptr<MemoryFileSystem::Node> MemoryFileSystem::fileAt(const std::string& path) const {
    auto it = files_.find(normal(path));
    return it == files_.end() ? nullptr : it->second;
}

// Writes in place as another program would, without a handle and without syncing, so a power cut
// undoes it.
void MemoryFileSystem::writeInto(const std::shared_ptr<Node>& file, std::size_t offset,
                                 const std::string& bytes) {
    Node& node = *file;
    // A write past the end fills the gap with zero bytes: "xy" at offset 5 of "abc" gives 7 bytes,
    // with two zeros after the "c".
    if (node.data.size() < offset + bytes.size()) node.data.resize(offset + bytes.size());
    node.data.replace(offset, bytes.size(), bytes);
    node.modified = nextTick();
}

// Makes an independent copy, pending operations included, so that several power cuts can be tried
// from one state. Copying the maps alone would share the nodes, and a write in one would show in
// the other.
MemoryFileSystem MemoryFileSystem::clone(bool newIdentities) const {
    MemoryFileSystem copy = *this;
    // The same node under two names, or live and durable, stays one node in the copy.
    std::map<const Node*, std::shared_ptr<Node>> copies;
    auto copyOf = [&](const std::shared_ptr<Node>& node) -> std::shared_ptr<Node> {
        if (!node) return node;
        auto& made = copies[node.get()];
        if (!made) {
            made = std::make_shared<Node>(*node);
            // The open handles belong to the original; carried over, the count would block renames
            // in a copy acting as Windows with no handle there to close.
            made->openCount = 0;
            if (newIdentities) made->inode = ++copy.nextInode_;
        }
        return made;
    };
    for (Entries* entries : {&copy.files_, &copy.durableFiles_})
        for (auto& [name, node] : *entries)
            node = copyOf(node);
    // Queued nodes must be the copies as well, or a later sync in the clone would put the
    // original's nodes among its durable files.
    for (Operation& operation : copy.pending_)
        for (Change& change : operation)
            change.node = copyOf(change.node);
    return copy;
}

// ENOLCK is told apart before the other errors, as it stands for locks being unsupported. A lock
// held elsewhere comes with an ok status, so callers must look at the outcome. Nothing is
// remembered: a second call takes the lock again.
LockOutcome MemoryFileSystem::lockDirectory() {
    if (lockError_ == ENOLCK) return {DirectoryLock::kUnsupported, Status::fromErrno(ENOLCK)};
    if (lockError_) return {DirectoryLock::kFailed, Status::fromErrno(lockError_)};
    if (lockHeldElsewhere_) return {DirectoryLock::kHeldElsewhere, Status()};
    return {DirectoryLock::kTaken, Status()};
}

Status MemoryFileSystem::checkRenamable() {
    return renameError_ ? Status::fromErrno(renameError_) : Status();
}

void MemoryFileSystem::addDirectory(const std::string& path) {
    directories_[normal(path)] = Folder();
    durableDirectories_[normal(path)] = Folder();
}

void MemoryFileSystem::makeDurable(const Change& c) {
    if (c.directory) {
        applyDirectory(durableFiles_, durableDirectories_, c);
    } else {
        apply(durableFiles_, c.path, c.node);
    }
}

// Keeps the first `kept` pending operations; a larger number keeps them all. With a file "new"
// created and then a renamed to b, 0 leaves a, 1 leaves a and new, 2 leaves b and new.
void MemoryFileSystem::powerCut(std::size_t kept) {
    for (std::size_t i = 0; i < std::min(kept, pending_.size()); ++i)
        for (const Change& c : pending_[i])
            makeDurable(c);
    loseWhatWasPending();
}

// Loses any chosen set of operations by index, so a later one can survive an earlier one, as when
// a disk writes out of order. Indexes past the end have no effect.
void MemoryFileSystem::powerCutLosing(const std::set<std::size_t>& lost) {
    for (std::size_t i = 0; i < pending_.size(); ++i)
        if (lost.count(i) == 0)
            for (const Change& c : pending_[i])
                makeDurable(c);
    loseWhatWasPending();
}

// An operation counts once in each directory it touches, however many names it changes there.
// Renaming a to b counts 1 for the root; moving a to HIS/1/a counts 1 for the root and 1 for
// HIS/1. These counts are the upper limits for powerCutByDirectory().
std::map<std::string, std::size_t> MemoryFileSystem::pendingByDirectory() const {
    std::map<std::string, std::size_t> counts;
    for (const Operation& operation : pending_) {
        std::set<std::string> touched;
        for (const Change& c : operation)
            touched.insert(parentOf(c.path));
        for (const std::string& dir : touched)
            ++counts[dir];
    }
    return counts;
}

// Each directory keeps the first kept[dir] operations that touch it; one missing from the map
// keeps none. An operation on two directories is kept or lost as a whole, and it is kept if it
// lies within the count of both.
void MemoryFileSystem::powerCutByDirectory(const std::map<std::string, std::size_t>& kept) {
    // Each operation's directories, and its place among the operations of each.
    std::vector<std::map<std::string, std::size_t>> places(pending_.size());
    std::map<std::string, std::size_t> seen;
    for (std::size_t i = 0; i < pending_.size(); ++i) {
        for (const Change& c : pending_[i])
            places[i].emplace(parentOf(c.path), 0);
        for (auto& [dir, place] : places[i])
            place = seen[dir]++;
    }
    auto within = [&kept](const std::string& dir, std::size_t place) {
        const auto k = kept.find(dir);
        return k != kept.end() && place < k->second;
    };
    std::vector<bool> keep(pending_.size());
    // Say TXT/x is created, a is moved to TXT/a, then b is created, with 1 kept in TXT and 2 in
    // the root. The move is second in TXT and so is lost; the pass below then drops b as well,
    // because the move came before it in the root.
    for (std::size_t i = 0; i < pending_.size(); ++i)
        keep[i] = std::all_of(places[i].begin(), places[i].end(),
                              [&](const auto& p) { return within(p.first, p.second); });
    // An operation lost in one directory ends what that directory keeps.
    for (bool dropped = true; dropped;) {
        dropped = false;
        std::set<std::string> ended;
        for (std::size_t i = 0; i < pending_.size(); ++i) {
            const bool after = std::any_of(places[i].begin(), places[i].end(),
                                           [&](const auto& p) { return ended.count(p.first); });
            if (keep[i] && after) {
                keep[i] = false;
                dropped = true;
            }
            if (!keep[i])
                for (const auto& p : places[i])
                    ended.insert(p.first);
        }
    }
    for (std::size_t i = 0; i < pending_.size(); ++i)
        if (keep[i])
            for (const Change& c : pending_[i])
                makeDurable(c);
    loseWhatWasPending();
}

// The common end of the power cuts: the durable maps, already holding what was kept, are cleared
// of orphans and become the live state.
void MemoryFileSystem::loseWhatWasPending() {
    pending_.clear();
    // An entry whose directory did not survive is lost with it.
    for (bool dropped = true; dropped;) {
        dropped = false;
        for (auto it = durableDirectories_.begin(); it != durableDirectories_.end();) {
            // Losing HIS makes HIS/1 an orphan in turn, so the passes repeat until one drops
            // nothing. Files come after that, when the set of folders is final.
            if (!it->first.empty() && !durableDirectories_.count(parentOf(it->first))) {
                it = durableDirectories_.erase(it);
                dropped = true;
            } else {
                ++it;
            }
        }
    }
    for (auto it = durableFiles_.begin(); it != durableFiles_.end();)
        it = durableDirectories_.count(parentOf(it->first)) ? std::next(it)
                                                            : durableFiles_.erase(it);
    // Owner and mode of a folder are taken from the live state: changes to them survive without a
    // sync, while the folder's existence does not.
    for (auto& [path, folder] : durableDirectories_)
        if (auto live = directories_.find(path); live != directories_.end()) folder = live->second;
    directories_ = durableDirectories_;
    // Zeroed over the old live names before they are replaced, then counted again by surviving
    // name. A file with two durable names ends at 2, whatever its count was before.
    for (auto& [name, node] : files_)
        node->links = 0;
    files_ = durableFiles_;
    for (auto& [name, node] : files_) {
        node->data = node->durable;
        node->openCount = 0;
        ++node->links;
    }
}

void MemoryFileSystem::syncEverything() {
    // Nothing may stay queued: a later sync would apply the old changes again on top of newer
    // durable names.
    pending_.clear();
    durableDirectories_ = directories_;
    durableFiles_ = files_;
    for (auto& [name, node] : files_)
        node->durable = node->data;
}

void MemoryFileSystem::failOpen(const std::string& path, int error) {
    // The opens look this up by the path as asked for, before links are followed, so a failure set
    // on a link's target is not met through the link.
    openFailures_[normal(path)] = error;
}

void MemoryFileSystem::failLookUp(const std::string& path, int error) {
    lookUpFailures_[normal(path)] = error;
}

void MemoryFileSystem::setOwnerAndMode(const std::string& path, std::uint32_t mode,
                                       std::uint32_t owner, std::uint32_t group) {
    // Folders are tried first, and a name that is neither folder nor file throws from at(). The
    // live folder alone is changed, which is enough, as a power cut copies its attributes.
    if (auto dir = directories_.find(normal(path)); dir != directories_.end()) {
        dir->second = Folder{mode, owner, group};
        return;
    }
    auto& node = *files_.at(normal(path));
    node.mode = mode;
    node.owner = owner;
    node.group = group;
}

// Reads the maps directly for a test's checks: links are not followed, planned failures do not
// apply, and an absent name gives a default FileInfo.
FileInfo MemoryFileSystem::infoOf(const std::string& path) const {
    FileInfo info;
    auto it = files_.find(normal(path));
    if (it != files_.end()) describe(*it->second, info);
    if (auto dir = directories_.find(normal(path)); dir != directories_.end()) {
        info.directory = true;
        info.mode = dir->second.mode;
        info.owner = dir->second.owner;
        info.group = dir->second.group;
    }
    return info;
}

std::vector<std::string> MemoryFileSystem::directoryNames() const {
    std::vector<std::string> names;
    for (const auto& [name, folder] : directories_)
        if (!name.empty()) names.push_back(name);
    return names;
}

// Names as they stand inside `dir`, direct entries alone: for "HIS", the key "HIS/1" gives "1" and
// "HIS/1/a" gives nothing. Files come first, then folders, then links, each group sorted.
std::vector<std::string> MemoryFileSystem::namesIn(const std::string& dir) const {
    std::vector<std::string> names;
    auto add = [&](const std::string& name) {
        // The root's parent is itself by parentOf(), so without the first two tests the root would
        // be listed as its own entry.
        if (name != dir && !name.empty() && parentOf(name) == dir)
            names.push_back(dir.empty() ? name : name.substr(dir.size() + 1));
    };
    for (const auto& [name, node] : files_)
        add(name);
    for (const auto& [name, folder] : directories_)
        add(name);
    for (const auto& [name, target] : symbolicLinks_)
        add(name);
    return names;
}

// Expects a key already normalised or walked. Links count as well, even with a target that does
// not exist, whereas exists() looks at files alone.
bool MemoryFileSystem::taken(const std::string& path) const {
    return files_.count(path) || directories_.count(path) || symbolicLinks_.count(path);
}

bool MemoryFileSystem::exists(const std::string& path) const {
    return files_.count(normal(path)) > 0;
}

std::optional<std::string> MemoryFileSystem::contents(const std::string& path) const {
    auto it = files_.find(normal(path));
    if (it == files_.end()) return std::nullopt;
    return it->second->data;
}

std::vector<std::string> MemoryFileSystem::fileNames() const {
    std::vector<std::string> names;
    for (const auto& [name, node] : files_)
        names.push_back(name);
    return names;
}

Opened<InputFile> MemoryFileSystem::openForReading(const std::string& path, FinalLink link) {
    if (auto f = openFailures_.find(normal(path)); f != openFailures_.end()) {
        return {nullptr, Status::fromErrno(f->second)};
    }
    std::string p;
    if (Status s = walk(path, link == FinalLink::kFollow, p); !s.ok()) return {nullptr, s};
    // A link can remain at the end where the caller refused to follow it, and ELOOP says so, as
    // O_NOFOLLOW does.
    if (symbolicLinks_.count(p)) return {nullptr, Status::fromErrno(ELOOP)};
    if (directories_.count(p)) return {nullptr, Status::fromErrno(EISDIR)};
    auto it = files_.find(p);
    if (it == files_.end()) return {nullptr, Status::fromErrno(ENOENT)};
    return {std::make_unique<MemoryInputFile>(*this, it->second), Status()};
}

Opened<OutputFile> MemoryFileSystem::openForWriting(const std::string& path, OutputMode mode) {
    if (auto f = openFailures_.find(normal(path)); f != openFailures_.end()) {
        return {nullptr, Status::fromErrno(f->second)};
    }
    std::string p;
    if (Status s = walk(path, true, p); !s.ok()) return {nullptr, s};
    return openReached(p, mode);
}

// Opens or creates the file at a walked path. Existing contents are left in place and writes go
// after them. The parent must exist; folders are not made on the way.
Opened<OutputFile> MemoryFileSystem::openReached(const std::string& p, OutputMode mode) {
    if (symbolicLinks_.count(p)) return {nullptr, Status::fromErrno(ELOOP)};
    if (directories_.count(p)) return {nullptr, Status::fromErrno(EISDIR)};
    if (!directories_.count(parentOf(p))) return {nullptr, Status::fromErrno(ENOENT)};
    auto existing = files_.find(p);
    const bool created = existing == files_.end();
    std::shared_ptr<Node> node;
    if (created) {
        node = std::make_shared<Node>();
        node->inode = ++nextInode_;
        node->modified = nextTick();
        node->owner = runner_.uid;
        node->group = runner_.gid;
        // The entry is live at once but pending until its directory is synced, and the node's
        // durable bytes are still empty. A power cut can therefore leave no file, or an empty one.
        change({{p, node}});
    } else {
        node = existing->second;
    }
    std::unique_ptr<OutputFile> file = std::make_unique<MemoryOutputFile>(*this, node);
    // Text mode wraps the handle, so the node receives the converted bytes: a "\n" written arrives
    // as "\r\n".
    if (mode == OutputMode::kText) file = textModeFile(std::move(file));
    return {std::move(file), Status(), created};
}

Opened<OutputFile> MemoryFileSystem::createFile(const std::string& path, OutputMode mode) {
    if (auto f = openFailures_.find(normal(path)); f != openFailures_.end())
        return {nullptr, Status::fromErrno(f->second)};
    std::string p;
    if (Status s = walk(path, false, p); !s.ok()) return {nullptr, s};
    // The last name was not followed, so a link there counts as taken and nothing is created at
    // its target.
    if (taken(p)) return {nullptr, Status::fromErrno(EEXIST)};
    return openReached(p, mode);
}

Status MemoryFileSystem::createDirectory(const std::string& path) {
    std::string p;
    if (Status s = walk(path, false, p); !s.ok()) return s;
    if (taken(p)) return Status::fromErrno(EEXIST);
    if (!directories_.count(parentOf(p))) return Status::fromErrno(ENOENT);
    change({{p, nullptr, true, true}});
    // change() adds the folder with default attributes; the runner's ownership is filled in here.
    directories_[p] = Folder{0755, runner_.uid, runner_.gid};
    return Status();
}

Status MemoryFileSystem::removeDirectory(const std::string& path) {
    std::string p;
    if (Status s = walk(path, false, p); !s.ok()) return s;
    if (!directories_.count(p)) return Status::fromErrno(taken(p) ? ENOTDIR : ENOENT);
    if (!namesIn(p).empty()) return Status::fromErrno(ENOTEMPTY);
    // The folder has to be empty at this point, because this change removes its key alone and
    // entries below would be left without a parent.
    change({{p, nullptr, true, false}});
    return Status();
}

// A link to a folder is followed here. On failure `names` keeps what it held.
Status MemoryFileSystem::listDirectory(const std::string& path, std::vector<std::string>& names) {
    std::string p;
    if (Status s = walk(path, true, p); !s.ok()) return s;
    if (!directories_.count(p)) return Status::fromErrno(taken(p) ? ENOTDIR : ENOENT);
    names = namesIn(p);
    return Status();
}

Status MemoryFileSystem::shareDirectory(const std::string& path, const FileInfo& like,
                                        std::uint32_t mode) {
    std::string p;
    if (Status s = walk(path, false, p); !s.ok()) return s;
    if (symbolicLinks_.count(p)) return Status::fromErrno(ELOOP);
    auto dir = directories_.find(p);
    if (dir == directories_.end()) return Status::fromErrno(taken(p) ? ENOTDIR : ENOENT);
    // As the host: only a folder of the runner's own, its owner given only by root.
    if (dir->second.owner != runner_.uid) return Status::fromErrno(EPERM);
    if (runner_.uid == 0) dir->second.owner = like.owner;
    // Where the runner is not in the group, the group stays as it was and the call still succeeds.
    if (grants(like, true)) dir->second.group = like.group;
    dir->second.mode = mode;
    return Status();
}

// Foretells whether output can go to a path, without creating anything. With `fresh` the name
// itself is examined, a link included, along with whether renames work; without it the file an
// open for writing would reach. The space figures are filled in before a check can fail.
Status MemoryFileSystem::probeOutput(const std::string& path, OutputProbe& probe, bool fresh) {
    probe = OutputProbe();
    probe.freeBytes = freeSpace_;
    probe.blockSize = blockSize_;
    if (auto f = openFailures_.find(normal(path)); f != openFailures_.end())
        return Status::fromErrno(f->second);
    std::string p;
    if (Status s = walk(path, !fresh, p); !s.ok()) return s;
    if (fresh) {
        if (lookUp(p, probe.info).ok()) probe.exists = true;
        if (!directories_.count(parentOf(p))) return Status::fromErrno(ENOENT);
        if (renameError_) return Status::fromErrno(renameError_);
        if (!probe.exists) {
            // A file yet to be made is described as the regular file it would be, on the device it
            // would be on, so a comparison of devices works before it exists.
            probe.info.regular = true;
            probe.info.device = device_;
        }
        return Status();
    }
    if (directories_.count(p)) return Status::fromErrno(EISDIR);
    if (symbolicLinks_.count(p)) return Status::fromErrno(ELOOP);
    if (auto it = files_.find(p); it != files_.end()) {
        describe(*it->second, probe.info);
        probe.exists = true;
        return Status();
    }
    if (!directories_.count(parentOf(p))) return Status::fromErrno(ENOENT);
    probe.info.regular = true;
    probe.info.device = device_;
    return Status();
}

Status MemoryFileSystem::deleteFile(const std::string& path) {
    std::string p;
    if (Status s = walk(path, false, p); !s.ok()) return s;
    // A link is removed as itself, at once and for good: there is no pending operation that a
    // power cut could undo.
    if (symbolicLinks_.erase(p) > 0) return Status();
    auto it = files_.find(p);
    if (it == files_.end()) return Status::fromErrno(ENOENT);
    // ERROR_SHARING_VIOLATION, as errno gives it nearest.
    if (windows_ && it->second->openCount > 0) return Status::fromErrno(EBUSY);
    if (attributes_.count(p)) return Status::fromErrno(EPERM);
    // Only the name goes; a handle still open keeps the node and its bytes.
    change({{p, nullptr}});
    return Status();
}

// Takes walked paths from renameNoReplace(). The folder and all below it move in one operation, so
// powerCut() keeps the whole move or none of it.
Status MemoryFileSystem::renameDirectory(const std::string& src, const std::string& dst) {
    if (taken(dst)) return Status::fromErrno(EEXIST);
    if (!directories_.count(parentOf(dst))) return Status::fromErrno(ENOENT);
    // HIS cannot move to HIS/1/x, into itself. The slash lets HIS move to HIS2.
    if (dst.rfind(src + "/", 0) == 0) return Status::fromErrno(EINVAL);
    if (attributes_.count(src)) return Status::fromErrno(EPERM);
    // Links inside are not made durable here: they move with the live directory alone.
    for (auto it = symbolicLinks_.lower_bound(src + "/");
         it != symbolicLinks_.end() && it->first.rfind(src + "/", 0) == 0;) {
        symbolicLinks_[dst + it->first.substr(src.size())] = it->second;
        it = symbolicLinks_.erase(it);
    }
    // The order matters: the first change copies the old folder's owner and mode and moves its
    // contents, and the second removes the old name.
    change({{dst, nullptr, true, true, src}, {src, nullptr, true, false}});
    renames_.emplace_back(src, dst);
    return Status();
}

// Links at either name are not followed. The checks come before the first change, so a refused
// rename leaves both names as they were.
Status MemoryFileSystem::renameNoReplace(const std::string& from, const std::string& to) {
    std::string src, dst;
    if (Status s = walk(from, false, src); !s.ok()) return s;
    if (Status s = walk(to, false, dst); !s.ok()) return s;
    if (renameError_) return Status::fromErrno(renameError_);
    if (directories_.count(src) && !src.empty()) return renameDirectory(src, dst);
    auto it = files_.find(src);
    if (renameError_) return Status::fromErrno(renameError_);
    if (it == files_.end()) return Status::fromErrno(ENOENT);
    if (taken(dst)) return Status::fromErrno(EEXIST);
    if (!directories_.count(parentOf(dst))) return Status::fromErrno(ENOENT);
    if (windows_ && it->second->openCount > 0) return Status::fromErrno(EBUSY);
    if (attributes_.count(src)) return Status::fromErrno(EPERM);
    auto node = it->second;
    if (linking_) {
        // As the host makes it: the new name durable before the old one goes.
        change({{dst, node}});
        // With the new name synced and the old one's removal still pending, a power cut here
        // leaves both names on one file, with a link count of 2.
        syncFolder(parentOf(dst));
        change({{src, nullptr}});
    } else {
        change({{dst, node}, {src, nullptr}});
    }
    renames_.emplace_back(src, dst);
    return Status();
}

// The target may exist and is taken over in the same operation that removes the source, so no live
// state lacks the target name. The replaced file loses a link, and handles open on it go on
// reading the old bytes.
Status MemoryFileSystem::renameReplacing(const std::string& from, const std::string& to) {
    std::string src, dst;
    if (Status s = walk(from, false, src); !s.ok()) return s;
    if (Status s = walk(to, false, dst); !s.ok()) return s;
    auto it = files_.find(src);
    if (renameError_) return Status::fromErrno(renameError_);
    if (it == files_.end()) return Status::fromErrno(ENOENT);
    if (directories_.count(dst)) return Status::fromErrno(EISDIR);
    if (!directories_.count(parentOf(dst))) return Status::fromErrno(ENOENT);
    if (auto there = files_.find(dst); windows_ && there != files_.end() &&
                                       (there->second->openCount > 0 || it->second->openCount > 0))
        return Status::fromErrno(EBUSY);
    if (attributes_.count(src) || attributes_.count(dst)) return Status::fromErrno(EPERM);
    auto node = it->second;
    change({{dst, node}, {src, nullptr}});
    renames_.emplace_back(src, dst);
    return Status();
}

// The search for a DOS name works on listings from this file system, so links and refusals apply
// as in listDirectory(); the callback's false tells it that a folder could not be listed.
FoundName MemoryFileSystem::findName(const std::string& path) {
    return findAsDos(normal(path),
                     [this](const std::string& directory, std::vector<std::string>& names) {
                         return listDirectory(directory, names).ok();
                     });
}

// Describes the name itself as lstat does: a link at the end is reported as a link with its own
// owner, and not its target. On failure `info` is left untouched.
Status MemoryFileSystem::lookUp(const std::string& path, FileInfo& info) {
    if (auto f = lookUpFailures_.find(normal(path)); f != lookUpFailures_.end())
        return Status::fromErrno(f->second);
    std::string p;
    if (Status s = walk(path, false, p); !s.ok()) return s;
    if (auto link = symbolicLinks_.find(p); link != symbolicLinks_.end()) {
        info = FileInfo();
        info.symbolicLink = true;
        info.device = device_;
        info.owner = link->second.owner;
        return Status();
    }
    if (auto it = files_.find(p); it != files_.end()) {
        describe(*it->second, info);
        return Status();
    }
    if (auto dir = directories_.find(p); dir != directories_.end()) {
        info = FileInfo();
        info.directory = true;
        info.device = device_;
        info.mode = dir->second.mode;
        info.owner = dir->second.owner;
        info.group = dir->second.group;
        return Status();
    }
    return Status::fromErrno(ENOENT);
}

// Makes the bytes durable but not the name, which needs syncDirectory() on its folder.
Status MemoryFileSystem::syncFile(const std::string& path) {
    std::string p;
    if (Status s = walk(path, false, p); !s.ok()) return s;
    if (symbolicLinks_.count(p)) return Status::fromErrno(ELOOP);
    auto it = files_.find(p);
    if (it == files_.end()) return Status::fromErrno(ENOENT);
    it->second->durable = it->second->data;
    return Status();
}

Status MemoryFileSystem::syncDirectory(const std::string& directory) {
    std::string dir;
    if (Status s = walk(directory, true, dir); !s.ok()) return s;
    if (!directories_.count(dir)) return Status::fromErrno(ENOENT);
    syncFolder(dir);
    return Status();
}

// After a is moved to HIS/1/a, syncing HIS/1 makes the new name durable and leaves the removal of
// a pending. A power cut then finds the file under both names, if HIS/1 is itself durable.
void MemoryFileSystem::syncFolder(const std::string& dir) {
    // Only this directory's entries become durable; an operation that also changed another
    // directory keeps that part pending.
    for (Operation& operation : pending_) {
        auto mine = [&dir](const Change& c) { return parentOf(c.path) == dir; };
        for (const Change& c : operation) {
            if (!mine(c)) continue;
            if (c.directory) {
                applyDirectory(durableFiles_, durableDirectories_, c);
            } else {
                apply(durableFiles_, c.path, c.node);
            }
        }
        // Erased after the loop has applied them all, in their order. Operations left empty are
        // dropped below, so the pending count falls and the indexes of later ones move down.
        operation.erase(std::remove_if(operation.begin(), operation.end(), mine), operation.end());
    }
    pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                  [](const Operation& o) { return o.empty(); }),
                   pending_.end());
}

}  // namespace quill
