// Interception's rules against a peer playing the browser, which pauses
// requests as Fetch.requestPaused events and notes how each is answered,
// and the real fetcher against a local server: one fetch per address,
// redirects handed to the browser hop by hop, limits, and failures.
#include "capture/browser/page/Interception.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "LocalHttpServer.h"
#include "PipePeer.h"

namespace webcrate::browser {
namespace {

using namespace std::chrono_literals;
using testing::LocalHttpServer;
using testing::Route;
using testing::Serving;

std::string FromBase64(const std::string& text) {
  static const std::string kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    size_t digit = kDigits.find(c);
    if (digit == std::string::npos) continue;  // '=' padding
    bits = (bits << 6) | static_cast<unsigned>(digit);
    if ((count += 6) >= 8) out.push_back(static_cast<char>((bits >> (count -= 8)) & 0xff));
  }
  return out;
}

// The browser's side: each Test.emit command's events sent back before
// its answer, and every Fetch answer noted by request id, as
// "<status> <body>", "<status> -> <Location>" or "fail <reason>" (an
// error status comes without the body the server sent).
class Browser {
 public:
  Browser()
      : peer_([this](const Json& command) { return Reply(command); }),
        pipe_(peer_.WriteDescriptor(), peer_.ReadDescriptor()) {}

  DevToolsPipe& Pipe() { return pipe_; }

  std::map<std::string, std::string> Answers() const {
    std::lock_guard lock(mutex_);
    return answers_;
  }

 private:
  std::vector<Json> Reply(const Json& command) {
    const std::string method = command.value("method", "");
    const Json& params = command.value("params", Json::object());
    std::vector<Json> out;
    if (method == "Test.emit") out = params.value("events", std::vector<Json>());
    if (method == "Fetch.fulfillRequest" || method == "Fetch.failRequest") Note(method, params);
    out.push_back({{"id", command["id"]}, {"result", Json::object()}});
    return out;
  }

  void Note(const std::string& method, const Json& params) {
    std::string answer;
    if (method == "Fetch.failRequest") {
      answer = "fail " + params.value("errorReason", "");
    } else {
      answer = std::to_string(params.value("responseCode", 0));
      std::string body = FromBase64(params.value("body", ""));
      if (!body.empty()) answer += " " + body;
      for (const Json& header : params.value("responseHeaders", Json::array())) {
        if (header.value("name", "") == "Location") answer += " -> " + header.value("value", "");
      }
    }
    std::lock_guard lock(mutex_);
    answers_[params.value("requestId", "")] = answer;
  }

  mutable std::mutex mutex_;
  std::map<std::string, std::string> answers_;
  Peer peer_;
  DevToolsPipe pipe_;
};

struct Paused {
  std::string path;  // on the local server, or a whole address
  std::string type = "Image";
  std::string method = "GET";
  std::string frame = "child";
  bool after_the_rest = false;  // paused once those before it are answered
  int follows = -1;  // the request whose redirect this one follows
  std::string network = {};  // the Network domain's id, "" for none
};

// A request for `path` and `hops` more, each following the one before.
std::vector<Paused> Chain(const std::string& path, int hops) {
  std::vector<Paused> chain = {{path}};
  for (int i = 0; i < hops; ++i) chain.push_back({path, "Image", "GET", "child", true, i});
  return chain;
}

struct Case {
  const char* name;
  std::vector<Paused> requests;  // after the page
  std::vector<std::string> answers;  // each request's, in order
  std::map<std::string, size_t> fetched;  // path -> times the server was asked
  InterceptionLimits limits = {1 << 20, 100, 5};
  // path -> what the crawl gets for it: "<final path> <outcome>"
  std::map<std::string, std::string> kept = {};
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class InterceptionTest : public ::testing::TestWithParam<Case> {
 protected:
  InterceptionTest() {
    server_.Add("/page", Serving("text/html", "<p>page"));
    server_.Add("/a.png", Serving("image/png", "A"));
    server_.Add("/b.png", Serving("image/png", "B"));
    server_.Add("/big.png", Serving("image/png", std::string(100, 'x')));
    server_.Add("/new", Serving("text/css", "p{}"));
    Route moved;
    moved.status = 302;
    moved.location = "/new";
    server_.Add("/old", moved);
    Route loop;
    loop.status = 302;
    loop.location = "/loop";
    server_.Add("/loop", loop);
    Route slow = Serving("image/png", "S");
    slow.delay = 500ms;
    server_.Add("/slow.png", slow);
    Route missing = Serving("text/plain", "gone");
    missing.status = 404;
    server_.Add("/missing", missing);
  }

  Json Event(const std::string& prefix, size_t index, const Paused& paused) {
    std::string url = paused.path.starts_with("/") ? server_.Url(paused.path) : paused.path;
    Json event = {{"method", "Fetch.requestPaused"},
                  {"sessionId", "S"},
                  {"params",
                   {{"requestId", prefix + std::to_string(index)},
                    {"request", {{"url", url}, {"method", paused.method}, {"headers", Json::object()}}},
                    {"resourceType", paused.type},
                    {"frameId", paused.frame}}}};
    if (paused.follows >= 0) event["params"]["redirectedRequestId"] = prefix + std::to_string(paused.follows);
    if (!paused.network.empty()) event["params"]["networkId"] = paused.network;
    return event;
  }

  // Pauses `requests`, named <prefix>0, <prefix>1, ..., all at once but
  // for those marked to come after the rest, and runs until each has been
  // answered; returns the answers by id.
  std::map<std::string, std::string> PauseAndAnswer(DevToolsSession& session, const std::vector<Paused>& requests,
                                                    const std::string& prefix) {
    for (size_t first = 0; first < requests.size();) {
      Json events = Json::array();
      size_t end = first;
      do {
        events.push_back(Event(prefix, end, requests[end]));
      } while (++end < requests.size() && !requests[end].after_the_rest);
      session.Call("Test.emit", {{"events", events}}, Clock::now() + 10s);
      auto answered = [&] {
        size_t count = 0;
        for (const auto& [id, answer] : browser_.Answers()) count += id.starts_with(prefix);
        return count == end;
      };
      EXPECT_TRUE(session.RunUntil(answered, Clock::now() + 20s)) << "requests before " << end << " not answered";
      first = end;
    }
    return browser_.Answers();
  }

  size_t Fetched(const std::string& path) const {
    size_t count = 0;
    for (const std::string& each : server_.Requested()) count += each == path;
    return count;
  }

  LocalHttpServer server_;
  Browser browser_;
  fetch::Fetcher fetcher_{fetch::FetchOptions{}};
};

TEST_P(InterceptionTest, AnswersEachPausedRequest) {
  const Case& c = GetParam();
  DevToolsSession session(browser_.Pipe(), fetcher_, [] { return std::string(); });
  const std::string page = server_.Url("/page");
  Interception interception(session, fetcher_, {page, page, ""}, c.limits);
  interception.ExpectPage("top");

  auto answers = PauseAndAnswer(session, {{"/page", "Document", "GET", "top"}}, "page");
  EXPECT_EQ(answers["page0"], "200 <p>page");
  ASSERT_NE(interception.Page(), nullptr);

  answers = PauseAndAnswer(session, c.requests, "r");
  ASSERT_EQ(c.answers.size(), c.requests.size());
  const std::string origin = server_.Origin();
  for (size_t i = 0; i < c.requests.size(); ++i) {
    std::string answer = answers["r" + std::to_string(i)];
    if (size_t at = answer.find(origin); at != std::string::npos) answer.erase(at, origin.size());
    EXPECT_EQ(answer, c.answers[i]) << "request " << i << " for " << c.requests[i].path;
  }
  for (const auto& [path, times] : c.fetched) EXPECT_EQ(Fetched(path), times) << path;
  for (const auto& [path, kept] : c.kept) {
    auto found = interception.Responses().find(server_.Url(path));
    ASSERT_NE(found, interception.Responses().end()) << path;
    std::string got = found->second.final_url + (found->second.outcome == fetch::Outcome::kOk ? " ok" : " failed");
    EXPECT_EQ(got.substr(origin.size()), kept) << path;
  }
  EXPECT_EQ(interception.InFlight(), 0u);
}

// A request the browser gives up while its fetch is under way is no
// longer waited on, nor answered; the fetch is kept for the crawl.
TEST_F(InterceptionTest, GivenUpRequestIsNoLongerAwaited) {
  DevToolsSession session(browser_.Pipe(), fetcher_, [] { return std::string(); });
  const std::string page = server_.Url("/page");
  Interception interception(session, fetcher_, {page, page, ""}, {1 << 20, 100, 5});
  interception.ExpectPage("top");
  PauseAndAnswer(session, {{"/page", "Document", "GET", "top"}}, "page");
  Paused slow{"/slow.png"};
  slow.network = "N1";
  session.Call("Test.emit", {{"events", Json::array({Event("r", 0, slow)})}}, Clock::now() + 10s);
  EXPECT_EQ(interception.InFlight(), 1u);
  Json given_up = {{"method", "Network.loadingFailed"},
                   {"sessionId", "S"},
                   {"params", {{"requestId", "N1"}, {"canceled", true}, {"errorText", "net::ERR_ABORTED"}}}};
  session.Call("Test.emit", {{"events", Json::array({given_up})}}, Clock::now() + 10s);
  EXPECT_EQ(interception.InFlight(), 0u);
  EXPECT_EQ(interception.Awaited(1h), 0u);
  const std::string slow_url = server_.Url("/slow.png");
  EXPECT_TRUE(session.RunUntil([&] { return interception.Responses().count(slow_url) > 0; }, Clock::now() + 20s));
  EXPECT_EQ(browser_.Answers().count("r0"), 0u);
}

const Case kCases[] = {
    {"OneFetchPerAddress",
     {{"/a.png"}, {"/a.png"}, {"/a.png#here", "Image", "GET", "child", true}},
     {"200 A", "200 A", "200 A"},
     {{"/a.png", 1}, {"/page", 1}}},
    {"RedirectHandedToTheBrowser",
     {{"/old", "Stylesheet"}, {"/new", "Stylesheet", "GET", "child", true, 0}, {"/old", "Stylesheet", "GET", "child", true}},
     {"302 -> /new", "200 p{}", "302 -> /new"},
     {{"/old", 1}, {"/new", 1}},
     {1 << 20, 100, 5},
     {{"/old", "/new ok"}, {"/new", "/new ok"}}},
    {"ChainEndsPastTheRedirectLimit",
     Chain("/loop", 10),
     {"302 -> /loop", "302 -> /loop", "302 -> /loop", "302 -> /loop", "302 -> /loop", "302 -> /loop", "302 -> /loop",
      "302 -> /loop", "302 -> /loop", "302 -> /loop", "fail Failed"},
     {{"/loop", 1}},
     {1 << 20, 100, 5},
     {{"/loop", "/loop failed"}}},
    {"RequestLimitCountsThePage",
     {{"/a.png"}, {"/b.png"}},
     {"200 A", "fail BlockedByClient"},
     {{"/a.png", 1}, {"/b.png", 0}},
     {1 << 20, 2, 5}},
    {"BodyLimitFailsTheRequest", {{"/big.png"}}, {"fail Failed"}, {{"/big.png", 1}}, {10, 100, 5}},
    {"NavigationsPastTheLimitAborted",
     {{"/a.png", "Document", "GET", "top"}},
     {"fail Aborted"},
     {{"/a.png", 0}},
     {1 << 20, 100, 0}},
    {"HttpErrorHandedOver", {{"/missing", "Script"}}, {"404"}, {{"/missing", 1}}},
    {"WhatAnArchiveCannotHoldRefused",
     {{"/a.png", "Fetch", "POST"}, {"/b.png", "Media"}, {"/favicon.ico", "Other"}, {"ftp://127.0.0.1/x"}},
     {"fail BlockedByClient", "fail BlockedByClient", "fail BlockedByClient", "fail BlockedByClient"},
     {{"/a.png", 0}, {"/b.png", 0}, {"/favicon.ico", 0}}},
};

INSTANTIATE_TEST_SUITE_P(Rules, InterceptionTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& each) { return std::string(each.param.name); });

}  // namespace
}  // namespace webcrate::browser
