// The DevTools protocol's framing over --remote-debugging-pipe: each
// message is one JSON text ended by a NUL byte, commands on one pipe and
// answers and events on the other.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "capture/browser/protocol/BrowserClock.h"

namespace webcrate::browser {

class DevToolsPipe {
 public:
  // Borrows the descriptors; both are non-blocking.
  DevToolsPipe(int write_fd, int read_fd) : write_fd_(write_fd), read_fd_(read_fd) {}

  // Writes one message whole. Throws BrowserError when the pipe is closed
  // or the browser has not taken it by `deadline`.
  void Send(std::string_view message, Clock::time_point deadline);

  // Reads what is there without waiting. Returns false once the browser's
  // end is closed.
  bool ReadAvailable();
  // The next complete message read, if any.
  std::optional<std::string> Next();

  int ReadDescriptor() const { return read_fd_; }

  // A command id never given out on this pipe before: sessions that follow
  // one another on it never take a late answer to another's command.
  uint64_t NextId() { return next_id_++; }

 private:
  int write_fd_;
  int read_fd_;
  std::string buffer_;
  size_t start_ = 0;    // where the next message begins in buffer_
  size_t scanned_ = 0;  // no NUL between start_ and this offset
  uint64_t next_id_ = 1;
};

}  // namespace webcrate::browser
