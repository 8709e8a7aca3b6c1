// XXH3's update built for AVX2, chosen at run time by digest.cpp where the processor has it:
// twice the bytes per instruction of the SSE2 form every x86-64 has, and the same digest.
// This file is compiled with -mavx2 and includes nothing but the hash (a C header) and its own
// declaration, so no inline function it emits can stand in for an ordinary build's copy
// elsewhere in the program.
#include "text/digest_avx2.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace quill {

void addWithAvx2(void* state, const void* data, size_t size) {
    (void)XXH3_64bits_update(static_cast<XXH3_state_t*>(state), data, size);
}

}  // namespace quill
