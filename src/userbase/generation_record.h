// QUILLM.GEN, the generation record (the manual calls it the generation record): what the three
// .BAK files hold, and whether a swap is under way. It is a short text a sysop can read, ended by a
// CRC-32 of everything before it, so that a torn, foreign or edited file reads as none at all:
//
//   QUILLMETER generation record 3
//   state: previous generation              the .BAK files hold what the swap of that date
//   swap: 2026-12-19                        displaced; each is named by its content and by
//   generation: 2026-12-05                  only where the generation keeps an earlier date
//   live: 2026-12-05                        only where the live files are a restored one
//   filed: 12                               only in a kept folder: the order it came in
//   USERS.BAK: size 790 digest 9c7f0e1d2b3a4c5d modified-ns 1766123456000000000 file 2049/131075
//   LASTREAD.BAK: ...
//   COMBINED.BAK: ...
//   USERS.BBS: ...                          the live files as the swap left them
//   LASTREAD.BBS: ...
//   COMBINED.BBS: ...
//   checksum: 5d1e0a6f
//
// or, written and synced before the first rename of a swap and kept until its end:
//
//   QUILLMETER generation record 2
//   state: swap under way
//   swap: 2026-12-20
//   mode: nightly run                       or "restore"
//   if undone: no record                    or "previous generation of 2026-12-19"
//   from: 20261218                          only a restore of a kept generation: its folder
//   generation: 2026-12-05                  the date the displaced live files take, if not
//   live: 2026-12-05                          the swap's; the date of the restored one
//   USERS.BBS: ...                          the file under each of the six names before the
//   USERS.BAK: ...                          swap began (a kept generation's in its folder)
//   ...
//   checksum: ...
//
// what identifies it on the disk. Lines end in CR LF. A generation record of version 1, which names
// no digests, and one of version 2, which names no dates but the swap's and not the live files of
// a record, are still read.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace quill {

// What tells one file from another, and a file from itself after a change. All the files a
// generation record names share one directory, so the inode (on Windows the file index) tells them
// apart; the device number is written for a reader but never compared, since btrfs, LVM, USB
// disks and FUSE mounts get a new one at every mount, as after the reboot a power cut brings.
struct FileIdentity {
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // nanoseconds since 1970
    std::uint64_t device = 0, inode = 0;
    // The digest (digest.h) of its bytes; none in a generation record of version 1.
    std::optional<std::uint64_t> digest;

    static FileIdentity of(const FileInfo& info);
    static FileIdentity of(const FileInfo& info, std::uint64_t digest);
    bool isFile(const FileInfo& info) const { return inode == info.inode; }
    // The same file, with the same size and modification time.
    bool unchangedIn(const FileInfo& info) const {
        return isFile(info) && size == info.size && modified == info.modified;
    }
    // The same bytes, wherever they are: a copy of the board keeps them.
    bool sameContent(std::uint64_t otherSize, std::uint64_t otherDigest) const {
        return digest && size == otherSize && *digest == otherDigest;
    }
    bool operator==(const FileIdentity&) const = default;
};

enum class SwapMode { kNightlyRun, kRestore };

struct GenerationRecord {
    enum class State { kPreviousGeneration, kSwapUnderWay };
    State state = State::kPreviousGeneration;
    std::string swapDate;  // "YYYY-MM-DD"
    // The three .BAK files: as the generation record describes them, or for a journal as they were
    // before the swap began.
    std::array<FileIdentity, 3> backups{};

    // A journal only.
    SwapMode mode = SwapMode::kNightlyRun;
    std::array<FileIdentity, 3> lives{};  // the three .BBS files before the swap began
    // Undone, the swap leaves the .BAK files as `backups`: a restore's journal says they were
    // the previous generation of `undoDate`; a nightly run's that they were no generation.
    bool undoneIsPrevious = false;
    std::string undoDate;
    // A restore of a kept generation: its folder in QUILLM.HIS, whose files are `backups`.
    std::string from;

    // The date of the run before which the user base the .BAK files hold was so, where it is
    // not `swapDate`: a generation a restore brought back and a later swap displaced unchanged
    // keeps its own date. In a journal, the date the live files it displaces take.
    std::string generationDate;
    // Where the live files are a generation a restore brought back, its date; in a journal,
    // that of the files the swap puts in place.
    std::string liveDate;
    // A record only: the live files as the swap left them, to tell whether they were written
    // to since. None in a record of an earlier version.
    std::optional<std::array<FileIdentity, 3>> placed;
    // A kept folder's record: the order in which QUILLM.HIS received it, counted from 1, so
    // that the one filed last is known whatever dates the generations keep. 0: not filed, or
    // filed by an earlier version.
    std::uint64_t filed = 0;

    const std::string& dateOfGeneration() const {
        return generationDate.empty() ? swapDate : generationDate;
    }

    bool operator==(const GenerationRecord&) const = default;
};

// The same generation and files, wherever it is filed.
bool sameRecord(const GenerationRecord& a, const GenerationRecord& b);

std::string formatGenerationRecord(const GenerationRecord& generationRecord);
// The generation record the text holds, or nothing when it is not one this program wrote whole.
std::optional<GenerationRecord> parseGenerationRecord(std::string_view text);

}  // namespace quill
