/*
 * Reports a broken invariant on stderr with its place and number, then aborts the program.
 */
#include "userbase/invariant_check.h"

#include <cstdio>
#include <cstdlib>

namespace quill {

void invariantBroken(int number, const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: invariant %d broken: %s\n", file, line, number, condition);
    std::abort();
}

}  // namespace quill
