// The one clock call that differs between hosts: the local broken-down time of an instant,
// with the host's time zone rules.
#pragma once

#include <ctime>

namespace quill {

void localTimeOf(std::time_t instant, std::tm& local);

}  // namespace quill
