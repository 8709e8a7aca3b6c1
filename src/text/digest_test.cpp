#include "text/digest.h"

#include <gtest/gtest.h>

#include <string>

namespace quill {
namespace {

// XXH3's published digest of no bytes: the records of earlier runs hold digests of this hash,
// so it must stay this hash.
TEST(ContentDigest, IsXxh3) {
    EXPECT_EQ(ContentDigest().value(), 0x2D06800538D394C2u);
    EXPECT_EQ(digestOf(""), 0x2D06800538D394C2u);
}

// Streamed in pieces of any size (taken by the AVX2 build where the processor has it), the
// digest is the one of the bytes taken at once: the lengths cross XXH3's 240-byte short form,
// its 64-byte stripes and its 1,024-byte blocks.
TEST(ContentDigest, PiecesOfAnySizeGiveTheDigestOfTheWhole) {
    std::string bytes(300000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    for (std::size_t length : {1u, 17u, 240u, 241u, 1023u, 1024u, 1025u, 4096u, 65537u, 300000u}) {
        for (std::size_t piece : {1u, 7u, 64u, 1000u, 262144u}) {
            ContentDigest digest;
            for (std::size_t at = 0; at < length; at += piece)
                digest.add(bytes.data() + at, std::min(piece, length - at));
            EXPECT_EQ(digest.value(), digestOf(std::string_view(bytes).substr(0, length)))
                << length << " bytes in pieces of " << piece;
        }
    }
    ContentDigest digest;
    digest.add(bytes.data(), 5000);
    digest.reset();
    EXPECT_EQ(digest.value(), digestOf(""));
}

}  // namespace
}  // namespace quill
