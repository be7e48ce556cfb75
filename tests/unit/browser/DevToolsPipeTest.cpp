#include "capture/browser/protocol/DevToolsPipe.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "capture/browser/protocol/BrowserError.h"

namespace webcrate::browser {
namespace {

// A real pipe each way, as the browser's: ours to write commands into and
// to read what "the browser" wrote.
class DevToolsPipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::pipe2(to_browser_, O_NONBLOCK | O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(from_browser_, O_NONBLOCK | O_CLOEXEC), 0);
  }
  void TearDown() override {
    for (int fd : {to_browser_[0], to_browser_[1], from_browser_[0], from_browser_[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }
  void BrowserWrites(const std::string& bytes) {
    ASSERT_EQ(::write(from_browser_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  std::vector<std::string> Drain(DevToolsPipe& pipe) {
    std::vector<std::string> got;
    EXPECT_TRUE(pipe.ReadAvailable());
    while (auto message = pipe.Next()) got.push_back(*message);
    return got;
  }

  int to_browser_[2] = {-1, -1};
  int from_browser_[2] = {-1, -1};
};

TEST_F(DevToolsPipeTest, MessagesEndAtNulWhereverTheReadsSplitThem) {
  DevToolsPipe pipe(to_browser_[1], from_browser_[0]);
  BrowserWrites(std::string("{\"id\":1}\0{\"id\"", 14));
  EXPECT_EQ(Drain(pipe), std::vector<std::string>{"{\"id\":1}"});
  BrowserWrites(std::string(":2}\0{}\0", 7));
  EXPECT_EQ(Drain(pipe), (std::vector<std::string>{"{\"id\":2}", "{}"}));
  EXPECT_EQ(Drain(pipe), std::vector<std::string>{});
}

TEST_F(DevToolsPipeTest, MessageLargerThanOneRead) {
  DevToolsPipe pipe(to_browser_[1], from_browser_[0]);
  std::string big(200'000, 'x');
  std::vector<std::string> got;
  // The pipe holds less than the message: read as it is written.
  for (size_t at = 0; at < big.size(); at += 50'000) {
    BrowserWrites(big.substr(at, 50'000));
    for (const std::string& m : Drain(pipe)) got.push_back(m);
  }
  EXPECT_TRUE(got.empty());
  BrowserWrites(std::string(1, '\0'));
  for (const std::string& m : Drain(pipe)) got.push_back(m);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], big);
}

TEST_F(DevToolsPipeTest, ClosedEndIsReported) {
  DevToolsPipe pipe(to_browser_[1], from_browser_[0]);
  BrowserWrites(std::string("{}\0", 3));
  ::close(from_browser_[1]);
  from_browser_[1] = -1;
  EXPECT_FALSE(pipe.ReadAvailable());
  EXPECT_EQ(pipe.Next(), std::optional<std::string>("{}"));  // what came before the end still counts
}

TEST_F(DevToolsPipeTest, SendFramesWithNulAndFailsOnceNobodyReads) {
  DevToolsPipe pipe(to_browser_[1], from_browser_[0]);
  auto soon = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  pipe.Send("{\"id\":1}", soon);
  char got[16] = {};
  ASSERT_EQ(::read(to_browser_[0], got, sizeof got), 9);
  EXPECT_EQ(std::string(got, 9), std::string("{\"id\":1}\0", 9));
  // A full pipe that is never read: the send gives up at its deadline.
  EXPECT_THROW(pipe.Send(std::string(1 << 20, 'x'), soon), BrowserError);
  // As webcrate does: a closed pipe is an error to report, not a signal.
  auto previous = std::signal(SIGPIPE, SIG_IGN);
  ::close(to_browser_[0]);
  to_browser_[0] = -1;
  EXPECT_THROW(pipe.Send("{}", soon), BrowserError);
  std::signal(SIGPIPE, previous);
}

}  // namespace
}  // namespace webcrate::browser
