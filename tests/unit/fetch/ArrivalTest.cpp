// A progressive transfer's body read while it arrives, from a real server
// that sends part of it and then falls silent.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "LocalHttpServer.h"
#include "capture/fetch/Fetcher.h"

namespace webcrate::fetch {
namespace {

using namespace std::chrono_literals;
using webcrate::testing::LocalHttpServer;
using webcrate::testing::Route;

Route Stalled(std::string body, size_t sent) {
  Route route;
  route.content_type = "text/html; charset=utf-8";
  route.body = std::move(body);
  route.stall = true;
  route.stall_after = sent;
  return route;
}

// Waits until `id` has shown at least `bytes`, or fails after a while.
std::optional<Arrival> WaitForArrival(Fetcher& fetcher, uint64_t id, size_t bytes) {
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < give_up) {
    EXPECT_TRUE(fetcher.Wait(give_up).empty()) << "the stalled transfer ended";
    std::optional<Arrival> arrival = fetcher.Arrived(id);
    if (arrival && arrival->body.size() >= bytes) return arrival;
  }
  return std::nullopt;
}

Request To(const std::string& url, bool progressive) {
  Request request;
  request.url = url;
  request.max_bytes = 1 << 20;
  request.progressive = progressive;
  return request;
}

TEST(FetcherArrival, ShowsTheBodySoFarOfTheLastHop) {
  LocalHttpServer server;
  const std::string page = "<html><head><link rel=stylesheet href=a.css></head><body>" + std::string(5000, 'x');
  server.Add("/page", Stalled(page, 60));
  Route moved;
  moved.status = 302;
  moved.location = "/page";
  moved.body = "<p>a redirect's own body";
  server.Add("/old", moved);

  Fetcher fetcher(FetchOptions{});
  const uint64_t id = fetcher.Start(To(server.Url("/old"), true));
  std::optional<Arrival> arrival = WaitForArrival(fetcher, id, 60);
  ASSERT_TRUE(arrival.has_value()) << "nothing arrived";
  EXPECT_EQ(arrival->body, page.substr(0, 60));
  EXPECT_EQ(arrival->content_type, "text/html; charset=utf-8");
  EXPECT_EQ(arrival->final_url, server.Url("/page"));
  EXPECT_EQ(arrival->space, AddressSpace::kLoopback);
  EXPECT_EQ(fetcher.Active(), 1u);
}

TEST(FetcherArrival, NothingForOtherTransfersOrErrorBodies) {
  // A server each: transfers to one origin that start together wait for
  // the first to tell whether its connection multiplexes.
  LocalHttpServer plain_server, error_server, watched_server;
  plain_server.Add("/page", Stalled(std::string(5000, 'x'), 100));
  watched_server.Add("/page", Stalled(std::string(5000, 'x'), 100));
  Route missing = Stalled("<p>not found, and a long page saying so", 20);
  missing.status = 404;
  error_server.Add("/missing", missing);

  Fetcher fetcher(FetchOptions{});
  const uint64_t plain = fetcher.Start(To(plain_server.Url("/page"), false));
  const uint64_t error = fetcher.Start(To(error_server.Url("/missing"), true));
  const uint64_t watched = fetcher.Start(To(watched_server.Url("/page"), true));
  ASSERT_TRUE(WaitForArrival(fetcher, watched, 100).has_value());
  // The others have had their bytes by the time the error's are in.
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while (error_server.Requested().empty() || plain_server.Requested().empty()) {
    ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the other requests were never made";
    fetcher.Wait(std::chrono::steady_clock::now() + 50ms);
  }
  for (int i = 0; i < 10; ++i) fetcher.Wait(std::chrono::steady_clock::now() + 20ms);
  EXPECT_FALSE(fetcher.Arrived(plain).has_value());
  EXPECT_FALSE(fetcher.Arrived(error).has_value());
  EXPECT_FALSE(fetcher.Arrived(12345).has_value());
}

}  // namespace
}  // namespace webcrate::fetch
