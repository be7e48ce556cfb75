#include "capture/browser/protocol/DevToolsPipe.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "capture/browser/protocol/BrowserError.h"

namespace webcrate::browser {

void DevToolsPipe::Send(std::string_view message, Clock::time_point deadline) {
  std::string framed(message);
  framed.push_back('\0');
  size_t written = 0;
  while (written < framed.size()) {
    ssize_t n = ::write(write_fd_, framed.data() + written, framed.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      if (Clock::now() >= deadline) {
        throw BrowserError("the browser stopped reading its protocol pipe");
      }
      pollfd p{write_fd_, POLLOUT, 0};
      ::poll(&p, 1, 100);
      continue;
    }
    if (n <= 0) throw BrowserError(std::string("the browser's protocol pipe is closed (") + std::strerror(errno) + ")");
    written += static_cast<size_t>(n);
  }
}

bool DevToolsPipe::ReadAvailable() {
  char chunk[1 << 16];
  while (true) {
    ssize_t n = ::read(read_fd_, chunk, sizeof chunk);
    if (n > 0) {
      buffer_.append(chunk, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;  // end of file or an error: the browser's end is gone
  }
}

std::optional<std::string> DevToolsPipe::Next() {
  size_t end = buffer_.find('\0', std::max(scanned_, start_));
  if (end == std::string::npos) {
    scanned_ = buffer_.size();
    // Drop what was taken, once, rather than after every message.
    buffer_.erase(0, start_);
    scanned_ -= start_;
    start_ = 0;
    return std::nullopt;
  }
  std::string message = buffer_.substr(start_, end - start_);
  start_ = end + 1;
  scanned_ = start_;
  return message;
}

}  // namespace webcrate::browser
