/*
 * Copies a path with its separators swapped, leaving drive letters and case alone.
 */
#include "platform/file_system.h"

#include <algorithm>

namespace quill {

std::string hostPath(std::string_view path) {
    std::string host(path);
    std::replace(host.begin(), host.end(), '\\', '/');
    return host;
}

}  // namespace quill
