/*
 * Converts an instant to local calendar time through the Microsoft runtime's localtime_s.
 */
#include "platform/local_time.h"

namespace quill {

void localTimeOf(std::time_t instant, std::tm& local) {
    localtime_s(&local, &instant);
}

}  // namespace quill
