// The crawl's limits, each small enough to be reached in a second or two
// (with room for a loaded machine running the sanitizer build),
// against a real server that answers slowly, stalls or sends too much.
#include "capture/Crawl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Failure.h"
#include "LocalHttpServer.h"
#include "capture/Assembly.h"
#include "capture/Capture.h"
#include "capture/RootAddress.h"

namespace webcrate::capture {
namespace {

using namespace std::chrono_literals;
using webcrate::testing::LocalHttpServer;
using webcrate::testing::Route;
using webcrate::testing::Serving;

const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(24, 'p');

Route Html(std::string body) { return Serving("text/html", std::move(body)); }
Route Css(std::string body) { return Serving("text/css", std::move(body)); }
Route Png(size_t size = kPng.size()) {
  std::string body = kPng;
  body.resize(std::max(size, kPng.size()), 'p');
  return Serving("image/png", std::move(body));
}
// `bytes` at a time, one piece every `interval`.
Route Drip(Route route, size_t bytes, std::chrono::milliseconds interval) {
  route.drip_bytes = bytes;
  route.drip_interval = interval;
  return route;
}
// 1 byte every 20 ms: never silent long enough to stall, finished only
// after minutes.
Route Drip(const std::string& content_type) { return Drip(Serving(content_type, std::string(10000, 'd')), 1, 20ms); }
// Headers and a few bytes, then silence.
Route Stall(const std::string& content_type) {
  Route route = Serving(content_type, std::string(1000, 's'));
  route.stall = true;
  route.stall_after = 10;
  return route;
}

// Options that would never end a crawl on their own, so each case shows
// the one limit it sets.
CaptureOptions Generous() {
  CaptureOptions options;
  options.capture_deadline = 20s;
  options.fetch.stall_timeout = 20s;
  options.fetch.connect_timeout = 5s;
  return options;
}

std::vector<std::string> Locations(const CapturedPage& page) {
  std::vector<std::string> out;
  for (const mhtml::Part& part : page.parts) out.push_back(part.location);
  return out;
}

// The failure number CapturePage raises, or 0.
int FailureOf(const std::string& address, const CaptureOptions& options) {
  try {
    CapturePage(address, options, nullptr);
  } catch (const Failure& failure) {
    return static_cast<int>(failure.Number());
  }
  return 0;
}

// The crawl itself, to tell a resource cut off by the deadline (never
// finished) from one abandoned (finished without a body), and the archive
// parts assembled from it.
struct CrawlResult {
  std::vector<std::unique_ptr<Resource>> resources;
  std::vector<std::string> locations;
  const Resource* Find(const std::string& address) const {
    for (const auto& r : resources) {
      if (r->key == address) return r.get();
    }
    return nullptr;
  }
};

CrawlResult RunCrawl(const std::string& address, const CaptureOptions& options) {
  CrawlResult result{Crawl(options).Run(ParseRootAddress(address)), {}};
  // Assembling takes the bodies; what the crawl recorded stays.
  result.locations = Locations(Assemble(result.resources, options.fetch.max_total_bytes));
  return result;
}

class CrawlLimits : public ::testing::Test {
 protected:
  // A page with one good image and one other resource, `sub`, used as `tag`.
  std::string PageWith(const std::string& sub, const std::string& tag) {
    std::string ref = tag == "css" ? "<link rel=stylesheet href=\"" + sub + "\">"
                                   : "<img src=\"" + sub + "\">";
    server_.Add("/page", Html("<html><head>" + ref + "</head><body><img src=\"/ok.png\"></body></html>"));
    server_.Add("/ok.png", Png());
    return server_.Url("/page");
  }

  LocalHttpServer server_;
};

TEST_F(CrawlLimits, DeadlineEndsACrawlWhoseResourceDripsPastIt) {
  server_.Add("/drip.css", Drip("text/css"));
  const std::string page = PageWith("/drip.css", "css");
  CaptureOptions options = Generous();
  options.capture_deadline = 2s;

  const CrawlResult crawl = RunCrawl(page, options);
  EXPECT_EQ(crawl.locations, (std::vector<std::string>{page, server_.Url("/ok.png")}));
  ASSERT_NE(crawl.Find(server_.Url("/drip.css")), nullptr);
  EXPECT_FALSE(crawl.Find(server_.Url("/drip.css"))->finished);
  EXPECT_TRUE(crawl.Find(server_.Url("/ok.png"))->fetched.has_value());
}

TEST_F(CrawlLimits, DeadlineFailsAPageThatDripsPastIt) {
  server_.Add("/drip", Drip("text/html"));
  CaptureOptions options = Generous();
  options.capture_deadline = 2s;
  EXPECT_EQ(FailureOf(server_.Url("/drip"), options), 22);
}

TEST_F(CrawlLimits, StallTimeoutAbandonsASilentResource) {
  server_.Add("/stall.png", Stall("image/png"));
  const std::string page = PageWith("/stall.png", "img");
  CaptureOptions options = Generous();
  options.fetch.stall_timeout = 1s;

  const CrawlResult crawl = RunCrawl(page, options);
  EXPECT_EQ(crawl.locations, (std::vector<std::string>{page, server_.Url("/ok.png")}));
  // Ended by the stall timeout, long before the deadline.
  const Resource* stalled = crawl.Find(server_.Url("/stall.png"));
  ASSERT_NE(stalled, nullptr);
  EXPECT_TRUE(stalled->finished);
  EXPECT_FALSE(stalled->fetched.has_value());
}

TEST_F(CrawlLimits, StallTimeoutFailsASilentPage) {
  server_.Add("/stall", Stall("text/html"));
  CaptureOptions options = Generous();
  options.fetch.stall_timeout = 1s;
  EXPECT_EQ(FailureOf(server_.Url("/stall"), options), 22);
}

// A slow page is no stalled page: a drip keeps the transfer alive.
TEST_F(CrawlLimits, SteadyDripIsNotAStall) {
  server_.Add("/slow", Drip(Html("<p>slow but steady</p>"), 2, 20ms));
  CaptureOptions options = Generous();
  options.fetch.stall_timeout = 2s;
  const CapturedPage captured = CapturePage(server_.Url("/slow"), options, nullptr);
  ASSERT_EQ(captured.parts.size(), 1u);
  EXPECT_EQ(captured.parts[0].body, "<p>slow but steady</p>");
}

TEST_F(CrawlLimits, ResourceCountCapsTheParts) {
  std::string html = "<html><body>";
  for (int i = 0; i < 10; ++i) {
    html += "<img src=\"/img/" + std::to_string(i) + ".png\">";
    server_.Add("/img/" + std::to_string(i) + ".png", Png());
  }
  server_.Add("/many", Html(html + "</body></html>"));
  CaptureOptions options = Generous();
  options.max_resources = 3;

  // The page and the first two images it names; the rest not even asked for.
  EXPECT_EQ(Locations(CapturePage(server_.Url("/many"), options, nullptr)),
            (std::vector<std::string>{server_.Url("/many"), server_.Url("/img/0.png"), server_.Url("/img/1.png")}));
  std::vector<std::string> requested = server_.Requested();
  std::sort(requested.begin(), requested.end());
  EXPECT_EQ(requested, (std::vector<std::string>{"/img/0.png", "/img/1.png", "/many"}));
}

TEST_F(CrawlLimits, TooLargeResourceIsLeftOut) {
  server_.Add("/big.png", Png(5000));
  const std::string page = PageWith("/big.png", "img");
  CaptureOptions options = Generous();
  options.max_resource_bytes = 4999;
  EXPECT_EQ(Locations(CapturePage(page, options, nullptr)),
            (std::vector<std::string>{page, server_.Url("/ok.png")}));

  options.max_resource_bytes = 5000;  // exactly at the limit still fits
  EXPECT_EQ(Locations(CapturePage(page, options, nullptr)),
            (std::vector<std::string>{page, server_.Url("/big.png"), server_.Url("/ok.png")}));
}

TEST_F(CrawlLimits, TooLargePageFails) {
  server_.Add("/big", Html("<p>" + std::string(5000, 'x') + "</p>"));
  CaptureOptions options = Generous();
  options.max_resource_bytes = 1000;
  EXPECT_EQ(FailureOf(server_.Url("/big"), options), 24);
}

TEST_F(CrawlLimits, ArchiveLimitBoundsAllBodiesTogether) {
  std::string html = "<html><body>";
  for (int i = 0; i < 6; ++i) {
    html += "<img src=\"/img/" + std::to_string(i) + ".png\">";
    server_.Add("/img/" + std::to_string(i) + ".png", Png(4000));
  }
  server_.Add("/page", Html(html + "</body></html>"));
  CaptureOptions options = Generous();
  options.fetch.max_total_bytes = 10000;

  const CapturedPage captured = CapturePage(server_.Url("/page"), options, nullptr);
  size_t total = 0;
  for (const mhtml::Part& part : captured.parts) total += part.body.size();
  EXPECT_LE(total, options.fetch.max_total_bytes);
  ASSERT_FALSE(captured.parts.empty());
  EXPECT_EQ(captured.parts[0].location, server_.Url("/page"));
  // Room for two images beside the page, not for all six.
  EXPECT_GE(captured.parts.size(), 2u);
  EXPECT_LE(captured.parts.size(), 3u);
}

// A chain page -> 0.css -> 1.css -> ... and page -> frame 0 -> frame 1 ->
// ...: exactly `limit` links are kept, and nothing past them is fetched.
TEST_F(CrawlLimits, ImportAndFrameDepthCutTheChainAtTheLimit) {
  const int kChain = 8;
  for (int i = 0; i < kChain; ++i) {
    const std::string next = std::to_string(i + 1);
    server_.Add("/imp/" + std::to_string(i) + ".css", Css("@import \"" + next + ".css\";\np{color:red}"));
    server_.Add("/frame/" + std::to_string(i), Html("<iframe src=\"" + next + "\"></iframe>"));
  }
  server_.Add("/imports", Html("<link rel=stylesheet href=\"/imp/0.css\">"));
  server_.Add("/frames", Html("<iframe src=\"/frame/0\"></iframe>"));

  const struct {
    const char* name;
    const char* page;
    const char* prefix;
    const char* suffix;
    int CaptureOptions::*limit;
  } chains[] = {
      {"imports", "/imports", "/imp/", ".css", &CaptureOptions::max_import_depth},
      {"frames", "/frames", "/frame/", "", &CaptureOptions::max_frame_depth},
  };
  for (const auto& chain : chains) {
    for (int limit : {0, 1, 3}) {
      SCOPED_TRACE(std::string(chain.name) + " limit " + std::to_string(limit));
      CaptureOptions options = Generous();
      options.*chain.limit = limit;
      const size_t asked_before = server_.Requested().size();
      std::vector<std::string> want{server_.Url(chain.page)};
      for (int i = 0; i < limit; ++i) want.push_back(server_.Url(chain.prefix + std::to_string(i) + chain.suffix));
      EXPECT_EQ(Locations(CapturePage(server_.Url(chain.page), options, nullptr)), want);
      const std::vector<std::string> requested = server_.Requested();
      EXPECT_EQ(requested.size() - asked_before, static_cast<size_t>(limit) + 1);
    }
  }
}

}  // namespace
}  // namespace webcrate::capture
