#include "os/LoopbackPort.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace webcrate::os {

LoopbackPortError::LoopbackPortError(Step failed, int error_number)
    : std::runtime_error("loopback port"), step(failed), error(error_number) {}

int HoldRefusingPort(int& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw LoopbackPortError(LoopbackPortError::Step::kOpen, errno);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    int error = errno;
    ::close(fd);
    throw LoopbackPortError(LoopbackPortError::Step::kBind, error);
  }
  port = ntohs(address.sin_port);
  return fd;
}

}  // namespace webcrate::os
