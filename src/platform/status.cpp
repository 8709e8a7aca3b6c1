#include "platform/status.h"

#include <cstring>

namespace quill {

Status Status::fromErrno(int code) {
    if (code == 0) return Status();
    return Status(code, std::strerror(code));
}

}  // namespace quill
