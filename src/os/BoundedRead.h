// Reads what a path names to its end, whether a file, a pipe or a device,
// within a bound on its size and one on silence: /dev/zero cannot fill
// memory, and a FIFO that nobody writes cannot hang the run.
#pragma once

#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>

namespace webcrate::os {

struct ReadBounds {
  size_t max_bytes;
  std::chrono::milliseconds silence;  // the longest wait for a byte or the end
};

// Why a read failed, for a person ("it is a folder, not a file", "nothing
// came from it for 5 s", or the system's reason).
class BoundedReadError : public std::runtime_error {
 public:
  BoundedReadError(const std::string& what, bool too_large)
      : std::runtime_error(what), too_large_(too_large) {}
  // Read to the size bound without reaching the end.
  bool TooLarge() const { return too_large_; }

 private:
  bool too_large_;
};

// The whole content of `path`; throws BoundedReadError.
std::string ReadBounded(const std::string& path, const ReadBounds& bounds);

}  // namespace webcrate::os
