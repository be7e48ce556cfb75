#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "capture/fetch/Fetcher.h"

namespace webcrate::fetch {
namespace {

// A TCP port on 127.0.0.1 that accepts connections (the kernel completes
// them) and never answers.
class SilentListener {
 public:
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      ADD_FAILURE() << "cannot listen on 127.0.0.1";
    port_ = ntohs(address.sin_port);
  }
  ~SilentListener() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

Response FetchOne(const Request& request) {
  FetchOptions options;
  options.stall_timeout = std::chrono::milliseconds(300);
  Fetcher fetcher(options);
  fetcher.Start(request);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (fetcher.Active() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::vector<Response> done = fetcher.Wait(deadline);
    if (!done.empty()) return done.front();
  }
  ADD_FAILURE() << "no answer for " << request.url;
  return {};
}

TEST(FetcherAddressSpace, JudgesTheAddressReached) {
  SilentListener listener;
  const std::string port = std::to_string(listener.port());
  struct Case {
    std::string url;
    std::optional<AddressSpace> lowest_allowed;
    Outcome outcome;
  };
  const Case cases[] = {
      // Refused before a request is sent, however the host is written.
      {"http://127.0.0.1:" + port + "/", AddressSpace::kPublic, Outcome::kRefused},
      {"http://localhost:" + port + "/", AddressSpace::kPublic, Outcome::kRefused},
      {"http://2130706433:" + port + "/", AddressSpace::kPublic, Outcome::kRefused},
      {"http://127.0.0.1:" + port + "/", AddressSpace::kLocal, Outcome::kRefused},
      // Allowed: the silent server then stalls the transfer.
      {"http://127.0.0.1:" + port + "/", AddressSpace::kLoopback, Outcome::kTimedOut},
      {"http://127.0.0.1:" + port + "/", std::nullopt, Outcome::kTimedOut},
  };
  for (const Case& c : cases) {
    Request request;
    request.url = c.url;
    request.max_bytes = 1 << 20;
    request.lowest_allowed = c.lowest_allowed;
    Response response = FetchOne(request);
    EXPECT_EQ(response.outcome, c.outcome) << c.url << ": " << response.error;
    if (c.outcome == Outcome::kRefused) {
      EXPECT_NE(response.error.find("127.0.0.1, a loopback address"), std::string::npos) << response.error;
    }
  }
}

TEST(FetcherAddressSpace, CredentialsStayOutOfTheRefusal) {
  SilentListener listener;
  Request request;
  request.url = "http://alice:pw-s3cret@127.0.0.1:" + std::to_string(listener.port()) + "/";
  request.max_bytes = 1 << 20;
  request.lowest_allowed = AddressSpace::kPublic;
  Response response = FetchOne(request);
  EXPECT_EQ(response.outcome, Outcome::kRefused);
  EXPECT_EQ(response.error.find("pw-s3cret"), std::string::npos) << response.error;
  EXPECT_EQ(response.error.find("alice"), std::string::npos) << response.error;
}

// A local file is in the loopback space.
TEST(FetcherAddressSpace, LocalFileIsLoopback) {
  char path[] = "/tmp/fetcher-space-XXXXXX";
  int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  Request request;
  request.url = std::string("file://") + path;
  request.allow_file = true;
  request.max_bytes = 1 << 20;
  request.lowest_allowed = AddressSpace::kPublic;
  Response refused = FetchOne(request);
  request.lowest_allowed = AddressSpace::kLoopback;
  Response read = FetchOne(request);
  ::unlink(path);
  EXPECT_EQ(refused.outcome, Outcome::kRefused) << refused.error;
  EXPECT_EQ(read.outcome, Outcome::kOk) << read.error;
}

}  // namespace
}  // namespace webcrate::fetch
