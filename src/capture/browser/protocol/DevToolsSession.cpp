#include "capture/browser/protocol/DevToolsSession.h"

#include <algorithm>

#include "capture/browser/protocol/BrowserError.h"

namespace webcrate::browser {

DevToolsSession::DevToolsSession(DevToolsPipe& pipe, fetch::Fetcher& transfers_to_run,
                                 std::function<std::string()> ended)
    : pipe_(pipe), fetcher_(transfers_to_run), ended_(std::move(ended)) {}

uint64_t DevToolsSession::Send(const std::string& method, Json params, const std::string& session_id) {
  uint64_t id = pipe_.NextId();
  Json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
  if (!session_id.empty()) message["sessionId"] = session_id;
  try {
    pipe_.Send(message.dump(-1, ' ', false, Json::error_handler_t::replace), deadline_);
  } catch (const BrowserError&) {
    // A pipe closed because the browser has gone: say how it went.
    std::string how = ended_();
    if (!how.empty()) throw BrowserError("the browser ended during the capture (" + how + ")");
    throw;
  }
  return id;
}

void DevToolsSession::Post(const std::string& method, Json params, const std::string& session_id) {
  Send(method, std::move(params), session_id);
}

Json DevToolsSession::Call(const std::string& method, Json params, Clock::time_point deadline,
                           const std::string& session_id) {
  uint64_t id = Send(method, std::move(params), session_id);
  waiting_[id] = true;
  return Await(id, method, deadline);
}

std::vector<Json> DevToolsSession::CallAll(const std::vector<std::pair<std::string, Json>>& commands,
                                           Clock::time_point deadline, const std::string& session_id) {
  std::vector<uint64_t> ids;
  std::vector<Json> answers;
  for (const auto& [method, params] : commands) {
    ids.push_back(Send(method, params, session_id));
    waiting_[ids.back()] = true;
  }
  for (size_t i = 0; i < ids.size(); ++i) {
    try {
      answers.push_back(Await(ids[i], commands[i].first, deadline));
    } catch (...) {
      for (size_t j = i + 1; j < ids.size(); ++j) {
        waiting_.erase(ids[j]);
        answers_.erase(ids[j]);
      }
      throw;
    }
  }
  return answers;
}

Json DevToolsSession::Await(uint64_t id, const std::string& method, Clock::time_point deadline) {
  deadline = std::min(deadline, deadline_);
  RunUntil([&] { return answers_.count(id) > 0; }, deadline);
  waiting_.erase(id);
  auto found = answers_.find(id);
  if (found == answers_.end()) throw BrowserError("the browser did not answer " + method + " in time");
  Json answer = std::move(found->second);
  answers_.erase(found);
  if (answer.contains("error")) {
    std::string why = answer["error"].value("message", std::string("no reason given"));
    throw BrowserError("the browser could not do " + method + ": " + why);
  }
  return answer.value("result", Json::object());
}

bool DevToolsSession::RunUntil(const std::function<bool()>& done, Clock::time_point until) {
  while (!done()) {
    Clock::time_point now = Clock::now();
    if (now >= until) return false;
    // `done` may turn on the clock alone (a quiet period), so look again soon.
    Step(std::min(until, now + std::chrono::milliseconds(50)));
    if (failure_) std::rethrow_exception(failure_);
  }
  return true;
}

void DevToolsSession::Step(Clock::time_point until) {
  for (fetch::Response& response : fetcher_.Wait(until, pipe_.ReadDescriptor())) {
    if (on_transfer_) on_transfer_(std::move(response));
  }
  bool open = pipe_.ReadAvailable();
  while (std::optional<std::string> message = pipe_.Next()) Dispatch(*message);
  if (!open) {
    std::string how = ended_();
    throw BrowserError("the browser ended during the capture" + (how.empty() ? std::string() : " (" + how + ")"));
  }
}

void DevToolsSession::Dispatch(const std::string& message) {
  Json parsed = Json::parse(message, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded() || !parsed.is_object()) return;
  if (parsed.contains("id")) {
    if (!parsed["id"].is_number_unsigned()) return;
    uint64_t id = parsed["id"].get<uint64_t>();
    if (waiting_.count(id)) answers_[id] = std::move(parsed);
    return;
  }
  auto handler = events_.find(parsed.value("method", std::string()));
  if (handler == events_.end()) return;
  handler->second(parsed.value("params", Json::object()), parsed.value("sessionId", std::string()));
}

}  // namespace webcrate::browser
