// DOS text over any binary output, for the in-memory double: each "\n" written reaches the
// file as CR LF, as the hosts' buffered text outputs write it, and no digest is kept.
#pragma once

#include <memory>

#include "platform/file_system.h"

namespace quill {

std::unique_ptr<OutputFile> textModeFile(std::unique_ptr<OutputFile> binary);

}  // namespace quill
