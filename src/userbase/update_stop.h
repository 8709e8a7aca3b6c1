// Why a stage of the user-base update could not be reached, and the stage or that reason.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quill {

struct [[nodiscard]] UpdateStop {
    enum class Kind {
        kNone,
        kNotStarted,      // this run swapped nothing: status 1
        kUnfinishedSwap,  // an earlier swap left files that need the sysop: status 255
        kAlreadyDone,     // what was asked for was done by finishing an earlier run: status 0
    };
    Kind kind = Kind::kNone;
    std::vector<std::string> problems;  // one line each, e.g. "Unable to open USERS.BBS: ..."

    bool stopped() const { return kind != Kind::kNone; }
    static UpdateStop notStarted(std::string problem) {
        return {Kind::kNotStarted, {std::move(problem)}};
    }
    static UpdateStop unfinished(std::vector<std::string> problems) {
        return {Kind::kUnfinishedSwap, std::move(problems)};
    }
};

// A stage of the update, or why it could not be reached.
template <class Stage>
class [[nodiscard]] Staged {
  public:
    Staged(Stage stage) : stage_(std::move(stage)) {}
    Staged(UpdateStop stop) : stop_(std::move(stop)) {}
    explicit operator bool() const { return stage_.has_value(); }
    Stage& operator*() { return *stage_; }
    Stage* operator->() { return &*stage_; }
    const UpdateStop& stop() const { return stop_; }

  private:
    std::optional<Stage> stage_;
    UpdateStop stop_;
};

// What a step of the update found, or why it could not look.
template <class T>
struct [[nodiscard]] Checked {
    Checked(T found) : value(std::move(found)) {}
    Checked(UpdateStop why) : stop(std::move(why)) {}
    T value{};
    UpdateStop stop;
};

}  // namespace quill
