#include "platform/buffered_file.h"

#include <algorithm>
#include <cstring>

namespace quill {
namespace {

constexpr std::size_t kBufferSize = std::size_t{256} * 1024;
// A request this large is read straight into place when the buffer is empty: a small board's
// whole USERS.BBS is one such request, and going through the buffer would copy it and touch
// twice the memory for nothing.
constexpr std::size_t kDirectRead = std::size_t{64} * 1024;

}  // namespace

// Not cleared: a small file touches only the pages its bytes fill. Aligned, since the
// kernel copies into it.
BufferedInputFile::BufferedInputFile() : buffer_(pageAligned<char>(kBufferSize)) {}

ReadResult BufferedInputFile::read(void* out, std::size_t size) {
    auto* dest = static_cast<char*>(out);
    std::size_t done = 0;
    while (done < size) {
        if (next_ == end_) {
            std::size_t got = 0;
            if (size - done >= kDirectRead) {
                Status s = fetch(dest + done, size - done, got);
                if (!s.ok()) return {std::move(s), done};
                if (got == 0) break;
                done += got;
                continue;
            }
            Status s = fetch(buffer_.get(), kBufferSize, got);
            if (!s.ok()) return {std::move(s), done};
            if (got == 0) break;
            next_ = 0;
            end_ = got;
        }
        const std::size_t take = std::min(size - done, end_ - next_);
        std::memcpy(dest + done, buffer_.get() + next_, take);
        next_ += take;
        done += take;
    }
    return {Status(), done};
}

Status BufferedInputFile::fetch(char* dest, std::size_t size, std::size_t& got) {
    Status s = readSome(dest, size, got);
    // Hashed a block at a time, so the digest costs no work per record.
    if (s.ok()) digest_.add(dest, got);
    return s;
}

// Buffered bytes belong to the old position and are dropped. sequential_ is not set again, so even
// a seek back to 0 makes readToEnd refuse.
Status BufferedInputFile::seek(std::uint64_t offset) {
    next_ = end_ = 0;
    sequential_ = false;
    return seekTo(offset);
}

// Fetches the rest only to hash it and discards the contents. The result is stored at the end of
// the file, so after an error `digest` is untouched.
Status BufferedInputFile::readToEnd(std::uint64_t& digest) {
    if (!sequential_) return Status::failure("the file was not read from its start");
    next_ = end_ = 0;  // already in the digest
    for (;;) {
        std::size_t got = 0;
        if (Status s = fetch(buffer_.get(), kBufferSize, got); !s.ok()) return s;
        if (got == 0) break;
    }
    digest = digest_.value();
    return Status();
}

BufferedOutputFile::BufferedOutputFile(OutputMode mode)
    : buffer_(pageAligned<char>(kBufferSize)), text_(mode == OutputMode::kText) {}

Status BufferedOutputFile::put(const char* data, std::size_t size) {
    // Hashed a block at a time, so the digest costs no work per record.
    if (!text_) digest_.add(data, size);
    return writeAll(data, size);
}

Status BufferedOutputFile::writeText(std::string_view bytes) {
    // Translated straight into the buffer: one copy of each byte, no string between.
    while (!bytes.empty()) {
        const auto* nl = static_cast<const char*>(std::memchr(bytes.data(), '\n', bytes.size()));
        const std::size_t line = nl ? static_cast<std::size_t>(nl - bytes.data()) : bytes.size();
        std::size_t done = 0;
        while (done < line) {
            if (used_ == kBufferSize) {
                if (Status s = drain(); !s.ok()) return s;
            }
            const std::size_t take = std::min(line - done, kBufferSize - used_);
            std::memcpy(buffer_.get() + used_, bytes.data() + done, take);
            used_ += take;
            done += take;
        }
        if (!nl) break;
        if (kBufferSize - used_ < 2) {
            if (Status s = drain(); !s.ok()) return s;
        }
        buffer_[used_++] = '\r';
        buffer_[used_++] = '\n';
        bytes.remove_prefix(line + 1);
    }
    return Status();
}

Status BufferedOutputFile::write(std::string_view bytes) {
    if (text_) return writeText(bytes);
    if (used_ + bytes.size() > kBufferSize) {
        Status s = drain();
        if (!s.ok()) return s;
        if (bytes.size() >= kBufferSize) return put(bytes.data(), bytes.size());
    }
    std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    return Status();
}

Status BufferedOutputFile::writeGathered(std::span<const std::string_view> pieces) {
    if (text_) return OutputFile::writeGathered(pieces);
    const std::string_view buffered(buffer_.get(), used_);
    std::optional<Status> written = writeAllGathered(buffered, pieces);
    if (!written) return OutputFile::writeGathered(pieces);
    // Hashed in the order the bytes went: what the buffer held, then the pieces.
    digest_.add(buffered.data(), buffered.size());
    for (std::string_view piece : pieces)
        digest_.add(piece.data(), piece.size());
    used_ = 0;
    return *written;
}

Status BufferedOutputFile::writeLine(std::string_view text) {
    const std::size_t size = (text_ ? 2 : 1) + text.size();
    if (kBufferSize - used_ < size) {
        if (Status s = drain(); !s.ok()) return s;
        if (size > kBufferSize) return OutputFile::writeLine(text);
    }
    if (text_) buffer_[used_++] = '\r';
    buffer_[used_++] = '\n';
    std::memcpy(buffer_.get() + used_, text.data(), text.size());
    used_ += text.size();
    return Status();
}

Status BufferedOutputFile::drain() {
    Status s = put(buffer_.get(), used_);
    used_ = 0;
    return s;
}

Status BufferedOutputFile::flush() {
    Status s = drain();
    if (s.ok()) startWritebackHost();
    return s;
}

Status BufferedOutputFile::sync() {
    Status s = drain();
    if (!s.ok()) return s;
    return syncHost();
}

Status BufferedOutputFile::close() {
    Status s = drain();
    Status closed = closeHost();
    return s.ok() ? closed : s;
}

// Bytes still waiting are discarded and hashing restarts, so the digest describes only what is
// written afterwards.
Status BufferedOutputFile::truncate() {
    used_ = 0;
    digest_.reset();
    return truncateHost();
}

}  // namespace quill
