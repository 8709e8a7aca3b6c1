// The text of --list: what the board keeps of its user base's history, for a sysop to see
// before a restore, and what it costs on the disk.
#pragma once

#include <cstdint>
#include <string>

#include "userbase/history_view.h"

namespace quill {

std::string historyListing(const HistoryView& view);

// "1 user", "169 users".
std::string usersText(std::uint64_t users);
// Bytes as a sysop reads them beside `du -k`: kilobytes, rounded up.
std::string sizeText(std::uint64_t bytes);

}  // namespace quill
