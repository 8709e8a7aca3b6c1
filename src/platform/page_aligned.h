// Memory that file data is read into, aligned to a page. malloc hands out a large block 16
// bytes past a page, and some processors' string copies (rep movsb, which the kernel's read()
// uses) run several times slower into a destination that is not 32-byte aligned: reading the
// record files of 1,000,000 users from the page cache took 120 ms into such blocks and 23 ms
// into aligned ones on an AMD EPYC.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>

namespace quill {

inline constexpr std::size_t kPageAlignment = 4096;

struct PageAlignedFree {
    void operator()(void* memory) const noexcept {
        ::operator delete[](memory, std::align_val_t{kPageAlignment});
    }
};

template <class T>
using PageAligned = std::unique_ptr<T[], PageAlignedFree>;

// `count` objects of T, default-initialized as `new T[count]` would leave them: bytes as the
// allocation finds them, a record with its member initializers.
template <class T>
PageAligned<T> pageAligned(std::size_t count) {
    static_assert(std::is_trivially_destructible_v<T>);  // the deleter runs no destructor
    void* memory = ::operator new[](count * sizeof(T), std::align_val_t{kPageAlignment});
    auto* first = static_cast<T*>(memory);
    std::uninitialized_default_construct_n(first, count);
    return PageAligned<T>(first);
}

}  // namespace quill
