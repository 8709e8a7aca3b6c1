// The console line of every user a run shows, in colours that alternate cyan and green, and
// its line break on standard output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quill {

class Console;
struct UserDecision;

class UserLines {
  public:
    explicit UserLines(Console& console) : console_(console) {}

    // "  > User : NAME - Niveau : LEVEL - Ratio : RATIO", with the level as read.
    void show(std::string_view name, const UserDecision& decision);

  private:
    Console& console_;
    std::uint8_t colour_ = 0;
    std::string line_;  // the last line, its buffer reused
};

}  // namespace quill
