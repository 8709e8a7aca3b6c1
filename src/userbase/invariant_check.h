// The invariants of the user-base update (user_base_update.h), checked in developers' builds
// where a stage is reached, as a pager asserts its state: a step that leaves the update in a
// state its rules forbid stops the program there, naming the rule, before any later step can
// build on it. A user's build compiles the checks out.
#pragma once

namespace quill {

[[noreturn]] void invariantBroken(int number, const char* condition, const char* file, int line);

}  // namespace quill

#if defined(QUILL_CHECK_INVARIANTS) && QUILL_CHECK_INVARIANTS
#define QUILL_INVARIANT(number, condition) \
    ((condition) ? void(0) : ::quill::invariantBroken(number, #condition, __FILE__, __LINE__))
#else
#define QUILL_INVARIANT(number, condition) void(0)
#endif
