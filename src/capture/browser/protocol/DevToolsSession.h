// One connection to the browser's DevTools protocol, and the event loop of
// the fetcher that answers the browser's requests: both run on one thread,
// so while a command waits for its answer, the fetcher's transfers go on,
// each finished one handed to OnTransfer, and events are handled.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "capture/browser/protocol/BrowserClock.h"
#include "capture/browser/protocol/DevToolsPipe.h"
#include "capture/fetch/Fetcher.h"

namespace webcrate::browser {

using Json = nlohmann::json;

class DevToolsSession {
 public:
  using EventHandler = std::function<void(const Json& params, const std::string& session_id)>;
  using TransferHandler = std::function<void(fetch::Response)>;

  // `transfers_to_run` is the fetcher this session runs while it waits.
  // `ended` says how the browser ended, "" while it runs; asked when the
  // pipe closes, for the message.
  DevToolsSession(DevToolsPipe& pipe, fetch::Fetcher& transfers_to_run, std::function<std::string()> ended);

  void OnEvent(const std::string& method, EventHandler handler) { events_[method] = std::move(handler); }
  // Told of each of the fetcher's transfers as it finishes.
  void OnTransfer(TransferHandler handler) { on_transfer_ = std::move(handler); }

  // Sends a command and runs until its answer, which it returns. Throws
  // BrowserError when the browser answers with an error, ends, or has not
  // answered by `deadline`.
  Json Call(const std::string& method, Json params, Clock::time_point deadline,
            const std::string& session_id = "");
  // Sends the commands at once and runs until all are answered, in order:
  // a round trip for the lot rather than for each. Returns the answers;
  // throws as Call does.
  std::vector<Json> CallAll(const std::vector<std::pair<std::string, Json>>& commands, Clock::time_point deadline,
                            const std::string& session_id = "");
  // Sends a command whose answer nobody waits for.
  void Post(const std::string& method, Json params, const std::string& session_id = "");

  // Runs until `done()` holds or `until` passes; returns done().
  bool RunUntil(const std::function<bool()>& done, Clock::time_point until);

  // Where the whole capture must end: no command is waited for past it.
  void SetDeadline(Clock::time_point deadline) { deadline_ = deadline; }

  // How an event handler ends the capture: it records `failure`, and the
  // wait it arrived during (and every later one) throws it, so handlers
  // themselves never throw out of the loop that dispatches them.
  void EndWith(std::exception_ptr failure) { failure_ = std::move(failure); }

 private:
  uint64_t Send(const std::string& method, Json params, const std::string& session_id);
  // Runs until the answer to command `id` has come, which it returns.
  Json Await(uint64_t id, const std::string& method, Clock::time_point deadline);
  void Step(Clock::time_point until);
  void Dispatch(const std::string& message);

  DevToolsPipe& pipe_;
  fetch::Fetcher& fetcher_;
  std::function<std::string()> ended_;
  std::map<std::string, EventHandler> events_;
  TransferHandler on_transfer_;
  std::map<uint64_t, Json> answers_;  // of calls still waited for
  std::map<uint64_t, bool> waiting_;
  Clock::time_point deadline_ = Clock::time_point::max();
  std::exception_ptr failure_;
};

}  // namespace webcrate::browser
