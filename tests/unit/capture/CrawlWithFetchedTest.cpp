// A crawl that goes on where a browser left off: what the browser was
// handed is taken as it is, never fetched again, and only the rest comes
// from the server.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Failure.h"
#include "LocalHttpServer.h"
#include "capture/Crawl.h"
#include "capture/RootAddress.h"

namespace webcrate::capture {
namespace {

using webcrate::testing::LocalHttpServer;
using webcrate::testing::Route;
using webcrate::testing::Serving;

fetch::Response Answered(const std::string& url, std::string content_type, std::string body,
                         fetch::Outcome outcome = fetch::Outcome::kOk) {
  fetch::Response response;
  response.outcome = outcome;
  response.status = outcome == fetch::Outcome::kOk ? 200 : 404;
  response.error = outcome == fetch::Outcome::kOk ? "" : "the server answered with status 404";
  response.final_url = url;
  response.content_type = std::move(content_type);
  response.body = std::move(body);
  return response;
}

class CrawlWithFetched : public ::testing::Test {
 protected:
  std::vector<std::unique_ptr<Resource>> Run(std::map<std::string, fetch::Response> fetched) {
    CaptureOptions options;
    fetch::Fetcher fetcher(options.fetch);
    return Crawl(options, fetcher, std::move(fetched)).Run(ParseRootAddress(server_.Url("/page")));
  }
  const Resource* Find(const std::vector<std::unique_ptr<Resource>>& all, const std::string& path) {
    for (const auto& r : all) {
      if (r->key == server_.Url(path)) return r.get();
    }
    return nullptr;
  }

  LocalHttpServer server_;
};

TEST_F(CrawlWithFetched, TakesWhatTheBrowserWasHandedAndFetchesOnlyTheRest) {
  // The server's page differs from the DOM the browser built: the built
  // one is what the crawl reads.
  server_.Add("/page", Serving("text/html", "<p>as the server sent it</p>"));
  server_.Add("/used.png", Serving("image/png", "PNG from the server"));
  server_.Add("/new.png", Serving("image/png", "PNG only the crawl wants"));
  server_.Add("/gone.png", Serving("image/png", "PNG the browser was refused"));
  std::map<std::string, fetch::Response> fetched;
  fetched[server_.Url("/page")] = Answered(server_.Url("/page"), "text/html; charset=utf-8",
                                           "<img src=\"used.png\"><img src=\"new.png\"><img src=\"gone.png\">");
  fetched[server_.Url("/used.png")] = Answered(server_.Url("/used.png"), "image/png", "PNG the browser used");
  fetched[server_.Url("/gone.png")] = Answered(server_.Url("/gone.png"), "", "", fetch::Outcome::kHttpStatus);
  fetched[server_.Url("/script.js")] = Answered(server_.Url("/script.js"), "text/javascript", "run()");

  auto resources = Run(std::move(fetched));
  EXPECT_EQ(server_.Requested(), std::vector<std::string>{"/new.png"});
  ASSERT_NE(Find(resources, "/page"), nullptr);
  EXPECT_NE(Find(resources, "/page")->fetched->body.find("used.png"), std::string::npos);
  EXPECT_EQ(Find(resources, "/used.png")->fetched->body, "PNG the browser used");
  EXPECT_EQ(Find(resources, "/new.png")->fetched->body, "PNG only the crawl wants");
  ASSERT_NE(Find(resources, "/gone.png"), nullptr);
  EXPECT_FALSE(Find(resources, "/gone.png")->fetched.has_value()) << "a failure stays one, not fetched again";
  EXPECT_EQ(Find(resources, "/script.js"), nullptr) << "what the DOM does not reference is not archived";
}

TEST_F(CrawlWithFetched, PageTheBrowserCouldNotGetFailsAsAlways) {
  std::map<std::string, fetch::Response> fetched;
  fetched[server_.Url("/page")] = Answered(server_.Url("/page"), "", "", fetch::Outcome::kHttpStatus);
  try {
    Run(std::move(fetched));
    FAIL() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.Number(), FailureNumber::kHttpStatus);
  }
  EXPECT_TRUE(server_.Requested().empty());
}

}  // namespace
}  // namespace webcrate::capture
