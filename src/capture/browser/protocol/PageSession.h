// Commands to the page's own target, bounded by the capture's deadline.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "capture/browser/protocol/BrowserError.h"
#include "capture/browser/protocol/DevToolsSession.h"

namespace webcrate::browser {

inline Clock::time_point Within(Clock::time_point deadline, Clock::duration limit) {
  return std::min(deadline, Clock::now() + limit);
}

class PageSession {
 public:
  static constexpr std::chrono::seconds kCommandLimit{10};  // a command that does not wait for the page

  PageSession(DevToolsSession& session, const std::string& id, Clock::time_point deadline)
      : session_(session), id_(id), deadline_(deadline) {}

  Json Call(const std::string& method, Json params, Clock::time_point until) {
    return session_.Call(method, std::move(params), std::min(until, deadline_), id_);
  }
  Json Call(const std::string& method, Json params = Json::object()) {
    return Call(method, std::move(params), Within(deadline_, kCommandLimit));
  }
  std::vector<Json> CallAll(const std::vector<std::pair<std::string, Json>>& commands) {
    return session_.CallAll(commands, Within(deadline_, kCommandLimit), id_);
  }

  // The value of `expression` in the world `context`, a promise's once
  // settled. Throws BrowserError when it throws or is not done by `until`.
  Json Evaluate(int context, const std::string& expression, Clock::time_point until) {
    Json result = Call("Runtime.evaluate",
                       {{"expression", expression}, {"contextId", context}, {"awaitPromise", true},
                        {"returnByValue", true}},
                       until);
    ThrowOnException(result, expression.substr(0, 40));
    return result["result"].value("value", Json());
  }

  static void ThrowOnException(const Json& result, const std::string& what) {
    if (!result.contains("exceptionDetails")) return;
    const Json& details = result["exceptionDetails"];
    std::string text = details.value("text", std::string("an exception"));
    if (details.contains("exception")) text += ": " + details["exception"].value("description", std::string());
    throw BrowserError("a script of webcrate's failed in the browser (" + what + "): " + text);
  }

  DevToolsSession& Session() { return session_; }
  Clock::time_point Deadline() const { return deadline_; }

 private:
  DevToolsSession& session_;
  std::string id_;
  Clock::time_point deadline_;
};

}  // namespace webcrate::browser
