#include "platform/page_aligned.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace quill {
namespace {

struct Record {
    std::array<unsigned char, 158> bytes{};  // an odd size, zeroed by its initializer
};

// What the kernel reads into starts on a page, whatever the size asked; records still get
// their initializers, as in a vector.
TEST(PageAligned, StartsOnAPageAndInitializesAsNewWould) {
    for (const std::size_t count : {std::size_t{1}, std::size_t{3}, std::size_t{2049}}) {
        const PageAligned<Record> records = pageAligned<Record>(count);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(records.get()) % kPageAlignment, 0u) << count;
        for (std::size_t i = 0; i < count; ++i)
            for (const unsigned char byte : records[i].bytes)
                ASSERT_EQ(byte, 0) << "record " << i << " of " << count;
        const PageAligned<char> bytes = pageAligned<char>(count * 158);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bytes.get()) % kPageAlignment, 0u) << count;
    }
}

}  // namespace
}  // namespace quill
