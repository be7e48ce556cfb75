// The session against a peer that plays the browser's end of the pipes in
// a thread of its own: answers matched to commands by id, events handed to
// their handlers, errors and silence reported with the command's name.
#include "capture/browser/protocol/DevToolsSession.h"

#include <gtest/gtest.h>

#include <csignal>
#include <exception>
#include <string>
#include <vector>

#include "PipePeer.h"
#include "capture/browser/protocol/BrowserError.h"

namespace webcrate::browser {
namespace {

using namespace std::chrono_literals;

Json Result(const Json& command, Json result) { return {{"id", command["id"]}, {"result", std::move(result)}}; }

class DevToolsSessionTest : public ::testing::Test {
 protected:
  fetch::Fetcher fetcher_{fetch::FetchOptions{}};
};

TEST_F(DevToolsSessionTest, AnswersFindTheirCommandsAndEventsTheirHandlers) {
  // Answers come back in the reverse order, each after an event.
  std::vector<Json> held;
  Peer peer([&](const Json& command) -> std::vector<Json> {
    held.push_back(command);
    if (held.size() < 3) return {};
    std::vector<Json> out;
    for (auto it = held.rbegin(); it != held.rend(); ++it) {
      out.push_back({{"method", "Test.seen"}, {"params", {{"of", (*it)["method"]}}}, {"sessionId", "S"}});
      out.push_back(Result(*it, {{"echo", (*it)["params"]["n"]}}));
    }
    return out;
  });
  DevToolsPipe pipe(peer.WriteDescriptor(), peer.ReadDescriptor());
  DevToolsSession session(pipe, fetcher_, [] { return std::string(); });
  std::vector<std::string> seen;
  session.OnEvent("Test.seen", [&](const Json& params, const std::string& id) {
    seen.push_back(params.value("of", "") + "@" + id);
  });
  std::vector<Json> answers = session.CallAll(
      {{"A.one", {{"n", 1}}}, {"A.two", {{"n", 2}}}, {"A.three", {{"n", 3}}}}, Clock::now() + 10s, "S");
  ASSERT_EQ(answers.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(answers[i]["echo"], i + 1);
  EXPECT_EQ(seen, (std::vector<std::string>{"A.three@S", "A.two@S", "A.one@S"}));
}

TEST_F(DevToolsSessionTest, ErrorsAndSilenceNameTheCommand) {
  Peer peer([](const Json& command) -> std::vector<Json> {
    if (command["method"] == "Broken.call") {
      return {{{"id", command["id"]}, {"error", {{"code", -32000}, {"message", "no such thing"}}}}};
    }
    if (command["method"] == "Odd.id") return {{{"id", "not a number"}}, Result(command, {})};
    return {};  // silence
  });
  DevToolsPipe pipe(peer.WriteDescriptor(), peer.ReadDescriptor());
  DevToolsSession session(pipe, fetcher_, [] { return std::string(); });
  auto message = [&](const std::string& method) {
    try {
      session.Call(method, Json::object(), Clock::now() + 300ms);
    } catch (const BrowserError& error) {
      return std::string(error.what());
    }
    return std::string("answered");
  };
  EXPECT_EQ(message("Broken.call"), "the browser could not do Broken.call: no such thing");
  EXPECT_EQ(message("Silent.call"), "the browser did not answer Silent.call in time");
  EXPECT_EQ(message("Odd.id"), "answered");
}

TEST_F(DevToolsSessionTest, BrowserGoneIsReportedWithHowItEnded) {
  auto previous = std::signal(SIGPIPE, SIG_IGN);  // as webcrate runs
  Peer peer([](const Json&) -> std::vector<Json> { return {{{"hangup", true}}}; });
  DevToolsPipe pipe(peer.WriteDescriptor(), peer.ReadDescriptor());
  DevToolsSession session(pipe, fetcher_, [] { return std::string("was killed by SIGSEGV"); });
  for (const char* method : {"First.call", "Second.call"}) {  // gone while waiting, then gone before sending
    try {
      session.Call(method, Json::object(), Clock::now() + 5s);
      ADD_FAILURE() << method << ": no error";
    } catch (const BrowserError& error) {
      EXPECT_STREQ(error.what(), "the browser ended during the capture (was killed by SIGSEGV)") << method;
    }
  }
  std::signal(SIGPIPE, previous);
}

TEST_F(DevToolsSessionTest, AFailureAnEventRecordsEndsTheWaitItCameDuringAndEveryLaterOne) {
  Peer peer([](const Json& command) -> std::vector<Json> {
    return {{{"method", "Test.failed"}, {"params", Json::object()}}, Result(command, {})};
  });
  DevToolsPipe pipe(peer.WriteDescriptor(), peer.ReadDescriptor());
  DevToolsSession session(pipe, fetcher_, [] { return std::string(); });
  int told = 0;
  session.OnEvent("Test.failed", [&](const Json&, const std::string&) {
    ++told;
    session.EndWith(std::make_exception_ptr(PageCrashed("out of memory")));
  });
  EXPECT_THROW(session.Call("A.one", Json::object(), Clock::now() + 10s), PageCrashed);
  EXPECT_EQ(told, 1);
  EXPECT_THROW(session.RunUntil([] { return false; }, Clock::now() + 1s), PageCrashed);
}

}  // namespace
}  // namespace webcrate::browser
