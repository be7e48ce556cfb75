// A list read from a descriptor a chunk at a time, byte by byte, with a
// few bytes of look-ahead: a file, a pipe or a terminal is read as it
// comes, never all at once, and a line is handed on as soon as it ends.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace webcrate::batch {

class ByteReader {
 public:
  // `fd` is not owned. Each read(2) asks for at most `chunk_size` bytes.
  explicit ByteReader(int fd, size_t chunk_size = 64 * 1024);

  // The byte `ahead` places after the next one, not taken; nullopt when
  // the input ends before it. Throws ListError when reading fails.
  std::optional<char> Peek(size_t ahead = 0);
  // The next byte, taken; nullopt at the end. Throws ListError.
  std::optional<char> Take();
  // 1-based line of the next byte.
  size_t Line() const { return line_; }

 private:
  // Reads until more than `ahead` bytes are buffered; false at the end.
  bool Fill(size_t ahead);

  int fd_;
  size_t chunk_size_;
  std::string buffer_;
  size_t next_ = 0;  // index in buffer_ of the next byte
  size_t line_ = 1;
  bool ended_ = false;
};

}  // namespace webcrate::batch
