#include "text/digest.h"

// Header-only, so the program needs no library of it at run time, on Linux or Windows.
#define XXH_INLINE_ALL
#include <xxhash.h>

#ifdef QUILL_DIGEST_AVX2
#include "text/digest_avx2.h"
#endif

namespace quill {

struct ContentDigest::State {
    XXH3_state_t xxh;
};

namespace {

#ifdef QUILL_DIGEST_AVX2
// Asked once: the processor's answer does not change while the program runs.
const bool kHasAvx2 = __builtin_cpu_supports("avx2");
#endif

}  // namespace

ContentDigest::ContentDigest() : state_(std::make_unique<State>()) {
    reset();
}

ContentDigest::~ContentDigest() = default;
ContentDigest::ContentDigest(ContentDigest&&) noexcept = default;
ContentDigest& ContentDigest::operator=(ContentDigest&&) noexcept = default;

void ContentDigest::reset() {
    (void)XXH3_64bits_reset(&state_->xxh);
}

void ContentDigest::add(const void* data, std::size_t size) {
    if (size == 0) return;
#ifdef QUILL_DIGEST_AVX2
    if (kHasAvx2) return addWithAvx2(&state_->xxh, data, size);
#endif
    (void)XXH3_64bits_update(&state_->xxh, data, size);
}

std::uint64_t ContentDigest::value() const {
    return XXH3_64bits_digest(&state_->xxh);
}

std::uint64_t digestOf(std::string_view bytes) {
    return XXH3_64bits(bytes.data(), bytes.size());
}

}  // namespace quill
