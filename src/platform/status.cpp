#include "platform/status.h"

#include <cerrno>
#include <cstring>

namespace quill {

Status Status::fromErrno(int code) {
    if (code == 0) return Status();
    // ENOTDIR: a component of the path is a file, so the entry cannot be there either.
    const Kind kind = code == ENOENT || code == ENOTDIR ? Kind::kNotFound
                      : code == EEXIST                  ? Kind::kExists
                                                        : Kind::kOther;
    return Status(code, std::strerror(code), kind);
}

}  // namespace quill
