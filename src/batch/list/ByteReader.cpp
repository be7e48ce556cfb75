/*
 * Buffers a descriptor's input and hands it out byte by byte. Peek calls Fill when the buffer is
 * too short, and Take is a Peek that also moves on and counts lines.
 */
#include "batch/list/ByteReader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "batch/list/ListEntry.h"

namespace webcrate::batch {

// A read of 0 bytes would return 0 and pass for the end of input.
ByteReader::ByteReader(int fd, size_t chunk_size) : fd_(fd), chunk_size_(chunk_size == 0 ? 1 : chunk_size) {}

std::optional<char> ByteReader::Peek(size_t ahead) {
  if (next_ + ahead >= buffer_.size() && !Fill(ahead)) return std::nullopt;
  return buffer_[next_ + ahead];
}

std::optional<char> ByteReader::Take() {
  std::optional<char> byte = Peek();
  if (!byte) return std::nullopt;
  ++next_;
  if (*byte == '\n') ++line_;
  return byte;
}

bool ByteReader::Fill(size_t ahead) {
  // Dropping the taken bytes first keeps the buffer small and makes `ahead` an index from 0.
  buffer_.erase(0, next_);
  next_ = 0;
  while (buffer_.size() <= ahead) {
    if (ended_) return false;
    size_t had = buffer_.size();
    buffer_.resize(had + chunk_size_);
    ssize_t got = ::read(fd_, buffer_.data() + had, chunk_size_);
    // Saved at once, since the resize below may change errno.
    int error = errno;
    buffer_.resize(had + (got > 0 ? static_cast<size_t>(got) : 0));
    if (got == 0) ended_ = true;
    if (got >= 0 || error == EINTR) continue;
    if (error == EAGAIN || error == EWOULDBLOCK) {
      // A descriptor left non-blocking (a shared terminal): wait for input.
      pollfd wait{fd_, POLLIN, 0};
      ::poll(&wait, 1, -1);
      continue;
    }
    throw ListError("the list could not be read at line " + std::to_string(line_) + ": " +
                    std::strerror(error) + "; give a readable file, a pipe or - for standard input");
  }
  return true;
}

}  // namespace webcrate::batch
