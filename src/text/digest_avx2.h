// The AVX2 build of the digest's update, on x86-64 hosts only. Its file is compiled with
// -mavx2, so this header holds C declarations alone: no C++ inline function may come with it.
#pragma once

#include <stddef.h>

namespace quill {

// XXH3_64bits_update on `state`, an XXH3_state_t.
void addWithAvx2(void* state, const void* data, size_t size);

}  // namespace quill
