/*
 * Resolves a path one component at a time against directory listings. findAsDos splits it at each
 * slash and hands the component, with the path spelt so far, to entriesLike, which compares
 * case-folded names. A single match supplies the spelling for the next lookup, no match ends the
 * lookups, and several end the whole search with their names joined for a message.
 */
#include "text/dos_names.h"

#include <algorithm>

namespace quill {
namespace {

// Compares with A to Z directly, so the locale plays no part and CP437 letters above 7Fh stay
// distinct.
char folded(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string joined(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
        text += names[i];
    }
    return text;
}

}  // namespace

std::string lowerAscii(std::string text) {
    for (char& c : text)
        c = folded(c);
    return text;
}

bool equalIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return folded(x) == folded(y);
           });
}

namespace {

// The entries of `folder` equal to `component` ignoring case; none where it cannot be listed.
std::vector<std::string> entriesLike(const std::string& folder, const std::string& component,
                                     const ListDirectory& list) {
    std::vector<std::string> entries, matches;
    // A folder that cannot be listed counts as having no match, so the rest of the path stays as
    // given.
    if (!list(folder, entries)) return matches;
    for (const std::string& entry : entries)
        if (equalIgnoringCase(entry, component)) matches.push_back(entry);
    return matches;
}

}  // namespace

FoundName findAsDos(const std::string& path, const ListDirectory& list) {
    FoundName result;
    result.found = true;
    std::string done;  // the components so far, as found
    std::size_t start = 0;
    if (!path.empty() && path[0] == '/') {
        done.push_back('/');  // GCC 12 takes an assignment of "/" here for an overlapping copy
        start = 1;
    }
    bool searching = true;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        const std::string component = path.substr(start, end - start);
        std::string spelt = component;
        if (component.empty() || component == "." || component == "..") {
            // left as it is
        } else if (searching) {
            // done is empty or ends in "/" here, so a relative path starts its lookups in ".".
            const std::vector<std::string> matches =
                entriesLike(done.empty() ? "." : done, component, list);
            if (matches.size() > 1) {
                result.path = path;
                result.found = false;
                result.clash = joined(matches);
                return result;
            }
            // After the first miss nothing more is listed: in "c:/RA/NOWHERE/x" the last component
            // is added as given.
            searching = !matches.empty();
            result.found = result.found && searching;
            if (searching) spelt = matches[0];
        } else {
            result.found = false;
        }
        done += spelt;
        if (slash == std::string::npos) break;
        done += '/';
        start = slash + 1;
    }
    result.path = done;
    return result;
}

}  // namespace quill
