// Names found as DOS finds them, on a file system that tells case apart: a board kept in a
// Linux folder by a DOS emulator may hold users.bbs, Users.Bbs or USERS.BBS, and the BBS sees
// them all as one. Each component of a path is looked up in its directory: the one entry
// equal to it ignoring ASCII letter case is taken, whatever its case; two or more such
// entries (an exact one among them or not) are a clash nobody can settle, since DOS would see
// only one of them. ".", "..", empty components and links are left for the kernel to resolve.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quill {

struct [[nodiscard]] FoundName {
    // Each component as the directory spells it, as far as they were found; the rest as given.
    std::string path;
    bool found = false;  // every component was found
    // When a component matched more than one entry: "USERS.BBS and users.bbs", the entries in
    // byte order; `path` is then as given.
    std::string clash;
};

// The names in `directory` ("." for the current one); false when it cannot be listed.
using ListDirectory =
    std::function<bool(const std::string& directory, std::vector<std::string>& names)>;

// `path` uses "/" between components.
FoundName findAsDos(const std::string& path, const ListDirectory& list);

// `text` with its ASCII capitals made small; other bytes as they are.
std::string lowerAscii(std::string text);

// Whether two names are equal ignoring the case of the ASCII letters.
bool equalIgnoringCase(const std::string& a, const std::string& b);

}  // namespace quill
