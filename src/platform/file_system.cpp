/*
 * Holds the shared link refusal text and rewrites DOS separators on a copy: "A\B" becomes "A/B".
 */
#include "platform/file_system.h"

#include <algorithm>

namespace quill {

const char* const kUntrustedLink = "a symbolic link that another user made";

std::string hostPath(std::string_view path) {
    std::string host(path);
    std::replace(host.begin(), host.end(), '\\', '/');
    return host;
}

}  // namespace quill
