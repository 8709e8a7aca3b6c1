// The buffering every host's files share: reads and writes in blocks of 256 KiB, so a user's
// records cost no system call of their own. Each host supplies the raw calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/page_aligned.h"
#include "text/digest.h"

namespace quill {

class BufferedInputFile : public InputFile {
  public:
    ReadResult read(void* buffer, std::size_t size) final;
    Status seek(std::uint64_t offset) final;
    Status readToEnd(std::uint64_t& digest) final;

  protected:
    BufferedInputFile();
    // One read of the host: up to `size` bytes into `dest`, `got` 0 at the end.
    virtual Status readSome(char* dest, std::size_t size, std::size_t& got) = 0;
    virtual Status seekTo(std::uint64_t offset) = 0;

  private:
    // One read of the host, taken into the digest.
    Status fetch(char* dest, std::size_t size, std::size_t& got);

    PageAligned<char> buffer_;
    std::size_t next_ = 0;
    std::size_t end_ = 0;
    ContentDigest digest_;  // of every byte fetched, while the reading is sequential
    bool sequential_ = true;
};

class BufferedOutputFile : public OutputFile {
  public:
    Status write(std::string_view bytes) final;
    Status writeLine(std::string_view text) final;
    // Where the host takes a gathered write, the pieces go to it from where they are, after
    // whatever the buffer holds, in the same call; otherwise they are buffered as writes are.
    Status writeGathered(std::span<const std::string_view> pieces) final;
    Status flush() final;
    Status sync() final;
    Status close() final;
    Status truncate() final;
    std::uint64_t digest() const final { return text_ ? 0 : digest_.value(); }

  protected:
    // A text output turns each "\n" into CR LF as it fills the buffer, and keeps no digest:
    // nothing reads a report's.
    explicit BufferedOutputFile(OutputMode mode);
    // Every byte, or the error that stopped the writing.
    virtual Status writeAll(const char* data, std::size_t size) = 0;
    // Every byte of `buffered`, then of the pieces, written from where they lie in as few calls
    // as the host can, or the error that stopped the writing. A host without such a write
    // returns none, having written nothing, and the pieces are buffered as writes are.
    virtual std::optional<Status> writeAllGathered(std::string_view buffered,
                                                   std::span<const std::string_view> pieces) {
        (void)buffered;
        (void)pieces;
        return std::nullopt;
    }
    virtual Status syncHost() = 0;
    // Asks the host to start writing back what is written so far, without waiting: a hint
    // that takes no error, so the fsync still reports every failure. None by default.
    virtual void startWritebackHost() {}
    virtual Status closeHost() = 0;
    virtual Status truncateHost() = 0;

  private:
    // Hands bytes to the host, taken into the digest.
    Status put(const char* data, std::size_t size);
    // The buffer handed to the host, with no hint.
    Status drain();
    Status writeText(std::string_view bytes);

    PageAligned<char> buffer_;
    std::size_t used_ = 0;
    ContentDigest digest_;
    bool text_;
};

}  // namespace quill
