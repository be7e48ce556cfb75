#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <unistd.h>

#include "LocalHttpServer.h"
#include "capture/fetch/Fetcher.h"

namespace webcrate::fetch {
namespace {

namespace fs = std::filesystem;

class FetcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("fetcher-test-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string File(const std::string& name, size_t size) {
    fs::path path = folder_ / name;
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
    return "file://" + path.string();
  }

  static std::vector<Response> RunAll(Fetcher& fetcher) {
    std::vector<Response> all;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (fetcher.Active() > 0 && std::chrono::steady_clock::now() < deadline) {
      for (Response& r : fetcher.Wait(deadline)) all.push_back(std::move(r));
    }
    return all;
  }

  fs::path folder_;
};

TEST_F(FetcherTest, OutcomesOfLocalTransfers) {
  Fetcher fetcher(FetchOptions{});
  struct Case {
    std::string url;
    bool allow_file;
    size_t max_bytes;
    Outcome outcome;
    size_t body_size;
  };
  const Case cases[] = {
      {File("small", 1000), true, 4096, Outcome::kOk, 1000},
      {File("empty", 0), true, 4096, Outcome::kOk, 0},
      {File("big", 10000), true, 4096, Outcome::kTooLarge, 0},
      {File("forbidden", 10), false, 4096, Outcome::kBlocked, 0},
      {"file://" + (folder_ / "missing").string(), true, 4096, Outcome::kFailed, 0},
  };
  std::map<uint64_t, const Case*> by_id;
  for (const Case& c : cases) {
    Request request;
    request.url = c.url;
    request.allow_file = c.allow_file;
    request.max_bytes = c.max_bytes;
    by_id[fetcher.Start(request)] = &c;
  }
  std::vector<Response> responses = RunAll(fetcher);
  ASSERT_EQ(responses.size(), std::size(cases));
  for (const Response& r : responses) {
    const Case& c = *by_id.at(r.id);
    EXPECT_EQ(r.outcome, c.outcome) << c.url << ": " << r.error;
    EXPECT_EQ(r.body.size(), c.body_size) << c.url;
    if (c.outcome != Outcome::kOk) {
      EXPECT_FALSE(r.error.empty()) << c.url;
    }
  }
}

TEST_F(FetcherTest, AllBodiesTogetherStayWithinTheTotalLimit) {
  FetchOptions options;
  options.max_total_bytes = 1 << 20;
  Fetcher fetcher(options);
  for (int i = 0; i < 4; ++i) {
    Request request;
    request.url = File("part" + std::to_string(i), 600 << 10);
    request.allow_file = true;
    request.max_bytes = 8 << 20;
    fetcher.Start(request);
  }
  size_t kept = 0;
  int refused = 0;
  for (const Response& r : RunAll(fetcher)) {
    if (r.outcome == Outcome::kOk) kept += r.body.size();
    if (r.outcome == Outcome::kTooLarge) ++refused;
  }
  EXPECT_LE(kept, options.max_total_bytes);
  EXPECT_GE(kept, size_t{600} << 10);  // one body fits, so one is kept
  EXPECT_GE(refused, 2);
}

// A browser handed the response needs the headers the server sent; those
// of the last hop, as the browser is sent straight to where redirects led.
TEST_F(FetcherTest, HeadersAreTheLastHops) {
  webcrate::testing::LocalHttpServer server;
  webcrate::testing::Route moved;
  moved.status = 302;
  moved.content_type = "text/plain";
  moved.location = "/new";
  webcrate::testing::Route sheet;
  sheet.content_type = "text/css";
  sheet.body = "p{}";
  server.Add("/old", moved);
  server.Add("/new", sheet);
  Fetcher fetcher(FetchOptions{});
  Request request;
  request.url = server.Url("/old");
  request.max_bytes = 4096;
  request.keep_headers = true;
  const uint64_t kept = fetcher.Start(request);
  // Only asked for: most responses never need them.
  request.keep_headers = false;
  fetcher.Start(request);
  std::vector<Response> responses = RunAll(fetcher);
  ASSERT_EQ(responses.size(), 2u);
  for (const Response& response : responses) {
    std::map<std::string, std::string> headers;
    for (const auto& [name, value] : response.headers) headers[name] = value;
    if (response.id != kept) {
      EXPECT_TRUE(headers.empty());
      continue;
    }
    EXPECT_EQ(headers["Content-Type"], "text/css");
    EXPECT_EQ(headers.count("Location"), 0u);
  }
}

// A browser that follows redirects itself is handed each one as it came.
TEST_F(FetcherTest, RedirectReturnedWhenNotFollowed) {
  webcrate::testing::LocalHttpServer server;
  webcrate::testing::Route moved;
  moved.status = 302;
  moved.location = "/new";
  server.Add("/old", moved);
  server.Add("/new", webcrate::testing::Serving("text/css", "p{}"));
  Fetcher fetcher(FetchOptions{});
  Request request;
  request.url = server.Url("/old");
  request.max_bytes = 4096;
  request.keep_headers = true;
  request.follow_redirects = false;
  fetcher.Start(request);
  std::vector<Response> responses = RunAll(fetcher);
  ASSERT_EQ(responses.size(), 1u);
  const Response& response = responses[0];
  EXPECT_EQ(response.outcome, Outcome::kOk) << response.error;
  EXPECT_EQ(response.status, 302);
  EXPECT_EQ(response.final_url, server.Url("/old"));
  std::map<std::string, std::string> headers(response.headers.begin(), response.headers.end());
  EXPECT_EQ(headers["Location"], "/new");
  EXPECT_EQ(server.Requested(), std::vector<std::string>{"/old"});
}

// One thread serves transfers and the browser's pipe: a Wait told of the
// pipe returns when it has something to read, transfers still running.
TEST_F(FetcherTest, WaitReturnsWhenTheDescriptorIsReadable) {
  webcrate::testing::LocalHttpServer server;
  webcrate::testing::Route slow;
  slow.body = "late";
  slow.delay = std::chrono::milliseconds(60'000);
  server.Add("/slow", slow);
  Fetcher fetcher(FetchOptions{});
  Request request;
  request.url = server.Url("/slow");
  request.max_bytes = 4096;
  fetcher.Start(request);
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  ASSERT_EQ(::write(pipe_fds[1], "x", 1), 1);
  auto far = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  EXPECT_TRUE(fetcher.Wait(far, pipe_fds[0]).empty());
  EXPECT_EQ(fetcher.Active(), 1u);
  // With no transfer left, it still waits for the descriptor.
  Fetcher idle(FetchOptions{});
  EXPECT_TRUE(idle.Wait(far, pipe_fds[0]).empty());
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

}  // namespace
}  // namespace webcrate::fetch
