#include "platform/buffered_file.h"

#include <algorithm>
#include <cstring>

namespace quill {
namespace {

constexpr std::size_t kBufferSize = 256 * 1024;

}  // namespace

BufferedInputFile::BufferedInputFile() : buffer_(kBufferSize) {}

ReadResult BufferedInputFile::read(void* out, std::size_t size) {
    auto* dest = static_cast<char*>(out);
    std::size_t done = 0;
    while (done < size) {
        if (next_ == end_) {
            std::size_t got = 0;
            if (size - done >= buffer_.size()) {
                // A large request bypasses the buffer.
                Status s = readSome(dest + done, size - done, got);
                if (!s.ok()) return {std::move(s), done};
                if (got == 0) break;
                done += got;
                continue;
            }
            Status s = readSome(buffer_.data(), buffer_.size(), got);
            if (!s.ok()) return {std::move(s), done};
            if (got == 0) break;
            next_ = 0;
            end_ = got;
        }
        const std::size_t take = std::min(size - done, end_ - next_);
        std::memcpy(dest + done, buffer_.data() + next_, take);
        next_ += take;
        done += take;
    }
    return {Status(), done};
}

Status BufferedInputFile::seek(std::uint64_t offset) {
    next_ = end_ = 0;
    return seekTo(offset);
}

BufferedOutputFile::BufferedOutputFile() : buffer_(new char[kBufferSize]) {}

Status BufferedOutputFile::write(std::string_view bytes) {
    if (used_ + bytes.size() > kBufferSize) {
        Status s = flush();
        if (!s.ok()) return s;
        if (bytes.size() >= kBufferSize) return writeAll(bytes.data(), bytes.size());
    }
    std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    return Status();
}

Status BufferedOutputFile::flush() {
    Status s = writeAll(buffer_.get(), used_);
    used_ = 0;
    return s;
}

Status BufferedOutputFile::sync() {
    Status s = flush();
    if (!s.ok()) return s;
    return syncHost();
}

Status BufferedOutputFile::close() {
    Status s = flush();
    Status closed = closeHost();
    return s.ok() ? closed : s;
}

Status BufferedOutputFile::truncate() {
    used_ = 0;
    return truncateHost();
}

}  // namespace quill
