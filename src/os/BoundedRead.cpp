#include "os/BoundedRead.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace webcrate::os {
namespace {

constexpr size_t kChunk = size_t{64} << 10;

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { ::close(fd_); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

[[noreturn]] void Fail(const std::string& what) { throw BoundedReadError(what, false); }

// Opening a FIFO for reading blocks until a writer comes, so it is opened
// without waiting, and every wait after that is poll's, bounded.
int Open(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) Fail(std::strerror(errno));
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    Fail("it is a folder, not a file");
  }
  return fd;
}

// Waits for a byte or the end; false when `silence` passed with neither.
bool AwaitData(int fd, std::chrono::milliseconds silence) {
  for (;;) {
    pollfd watched{fd, POLLIN, 0};
    int ready = ::poll(&watched, 1, static_cast<int>(silence.count()));
    if (ready >= 0) return ready > 0;
    if (errno != EINTR) Fail(std::strerror(errno));
  }
}

std::string Seconds(std::chrono::milliseconds span) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(span).count()) + " s";
}

}  // namespace

std::string ReadBounded(const std::string& path, const ReadBounds& bounds) {
  Descriptor fd(Open(path));
  std::string text;
  for (;;) {
    if (!AwaitData(fd.Get(), bounds.silence)) Fail("nothing came from it for " + Seconds(bounds.silence));
    size_t had = text.size();
    // One byte past the bound tells a file of exactly the bound from a larger one.
    text.resize(had + std::min(kChunk, bounds.max_bytes + 1 - had));
    ssize_t got = ::read(fd.Get(), text.data() + had, text.size() - had);
    text.resize(had + static_cast<size_t>(std::max<ssize_t>(got, 0)));
    if (got == 0) return text;
    if (got < 0 && errno != EAGAIN && errno != EINTR) Fail(std::strerror(errno));
    if (text.size() > bounds.max_bytes) {
      throw BoundedReadError("it is larger than " + std::to_string(bounds.max_bytes >> 20) + " MB", true);
    }
  }
}

}  // namespace webcrate::os
