// A page read while it arrives: what it surely needs is fetched before its
// last byte, and the archive is the one the whole page would give.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "Failure.h"
#include "LocalHttpServer.h"
#include "capture/Assembly.h"
#include "capture/Crawl.h"
#include "capture/RootAddress.h"

namespace webcrate::capture {
namespace {

using namespace std::chrono_literals;
using webcrate::testing::LocalHttpServer;
using webcrate::testing::Route;
using webcrate::testing::Serving;

bool WasRequested(const LocalHttpServer& server, const std::string& path) {
  const std::vector<std::string> requested = server.Requested();
  return std::find(requested.begin(), requested.end(), path) != requested.end();
}

// A page that sends `arrived` and then nothing: the crawl ends at its
// deadline with the page unfinished, having fetched what it found early.
TEST(ArrivingPage, FetchesWhatThePageSurelyNeedsBeforeItsEnd) {
  const std::string padding = "<!--" + std::string(1100, '-') + "-->";
  const struct {
    const char* what;
    std::string content_type;
    std::string arrived;
    std::vector<std::string> fetched_early;
    std::vector<std::string> not_fetched;
  } cases[] = {
      {"stylesheet, image and frame", "text/html; charset=utf-8",
       "<html><head><link rel=stylesheet href=/a.css></head><body><p>x<img src=b.png><iframe src=/f.html>",
       {"/a.css", "/b.png", "/f.html"}, {}},
      {"a body a frameset may still replace", "text/html; charset=utf-8",
       "<html><head><link rel=stylesheet href=/a.css></head><body><link rel=stylesheet href=/c.css>", {"/a.css"},
       {"/c.css"}},
      {"no charset: read once the first 1024 bytes say nothing", "text/html",
       "<html><head>" + padding + "<link rel=stylesheet href=/a.css>", {"/a.css"}, {}},
      {"after a base", "text/html; charset=utf-8", "<head><base href=/sub/><link rel=stylesheet href=d.css>",
       {"/sub/d.css"}, {"/d.css"}},
      // Legacy kinds resolve once the whole page is known; custom properties
      // where var() reads them.
      {"resolved once whole", "text/html; charset=utf-8",
       "<body><p>x<table background=/t.png></table><div style=\"--bg: url(/v.png)\"></div><p>" + padding, {},
       {"/t.png", "/v.png"}},
  };
  for (const auto& c : cases) {
    LocalHttpServer server;
    Route page = Serving(c.content_type, c.arrived + std::string(100000, ' '));
    page.stall = true;
    page.stall_after = c.arrived.size();
    server.Add("/page", page);
    CaptureOptions options;
    options.capture_deadline = 2s;
    try {
      Crawl(options).Run(ParseRootAddress(server.Url("/page")));
      ADD_FAILURE() << c.what << ": a page that never ended was captured";
    } catch (const Failure&) {
    }
    for (const std::string& path : c.fetched_early) EXPECT_TRUE(WasRequested(server, path)) << c.what << ": " << path;
    for (const std::string& path : c.not_fetched) EXPECT_FALSE(WasRequested(server, path)) << c.what << ": " << path;
  }
}

std::vector<std::string> SortedLocations(const std::string& address) {
  CaptureOptions options;
  std::vector<std::unique_ptr<Resource>> resources = Crawl(options).Run(ParseRootAddress(address));
  std::vector<std::string> locations;
  for (const mhtml::Part& part : Assemble(resources, options.fetch.max_total_bytes).parts)
    locations.push_back(part.location + " " + std::to_string(part.body.size()));
  std::sort(locations.begin(), locations.end());
  return locations;
}

// The same page served at once and a few bytes at a time: the same parts.
TEST(ArrivingPage, ArchivesWhatTheWholePageWould) {
  const std::string html =
      "<html><head><link rel=stylesheet href=a.css><base href=/sub/></head><body>"
      "<link rel=stylesheet href=frameset-ok.css><p>x</p><img src=b.png><table background=t.png></table>"
      "<div style=\"--bg: url(v.png)\"></div><p style=\"background: var(--bg)\">y</p>"
      "<img srcset=\"c.png 1x, d.png 2x\"></body></html>";
  LocalHttpServer server;
  Route whole = Serving("text/html; charset=utf-8", html);
  Route dripped = whole;
  dripped.drip_bytes = 16;
  dripped.drip_interval = 2ms;
  server.Add("/whole/page", whole);
  server.Add("/dripped/page", dripped);
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(24, 'p');
  for (const char* dir : {"/whole/", "/dripped/", "/sub/"}) {
    server.Add(std::string(dir) + "a.css", Serving("text/css", "p { color: red }"));
    for (const char* name : {"b.png", "t.png", "v.png", "c.png", "d.png"})
      server.Add(std::string(dir) + name, Serving("image/png", png));
    server.Add(std::string(dir) + "frameset-ok.css", Serving("text/css", "b { color: blue }"));
  }
  std::vector<std::string> at_once = SortedLocations(server.Url("/whole/page"));
  std::vector<std::string> arriving = SortedLocations(server.Url("/dripped/page"));
  // The pages' own folders named alike; what the base points at is shared.
  auto same_folder = [](std::vector<std::string>& locations, const std::string& folder) {
    for (std::string& location : locations) {
      if (size_t at = location.find(folder); at != std::string::npos) location.replace(at, folder.size(), "/X/");
    }
    std::sort(locations.begin(), locations.end());
  };
  same_folder(at_once, "/whole/");
  same_folder(arriving, "/dripped/");
  EXPECT_EQ(arriving, at_once);
  EXPECT_GE(at_once.size(), 7u);
}

}  // namespace
}  // namespace webcrate::capture
