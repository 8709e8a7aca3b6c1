// A 64-bit digest of a file's bytes (XXH3), taken as they stream past, so that a file can be
// known by its content: after a copy, a restore from backup, or a write within the same second
// as the last, when its inode or its time say nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace quill {

class ContentDigest {
  public:
    ContentDigest();
    ~ContentDigest();
    ContentDigest(ContentDigest&&) noexcept;
    ContentDigest& operator=(ContentDigest&&) noexcept;

    // Starts again, as for an empty file.
    void reset();
    void add(const void* data, std::size_t size);
    // The digest of every byte added since the last reset.
    std::uint64_t value() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

std::uint64_t digestOf(std::string_view bytes);

}  // namespace quill
