// Every request the browser makes, answered by webcrate's own fetcher: the
// browser pauses each one (the protocol's Fetch domain), the fetcher gets
// it under the capture's rules and limits, and the browser is handed the
// very bytes that the archive will hold. Each address is fetched once; the
// responses are kept, by address, for the crawl that follows.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "capture/browser/DevToolsSession.h"
#include "capture/fetch/AddressSpace.h"
#include "capture/fetch/Fetcher.h"

namespace webcrate::browser {

// The address the user gave, as the crawl keys it.
struct PageAddress {
  std::string key;       // href without fragment; may carry credentials
  std::string shown;     // the same without credentials: what the browser loads
  std::string password;  // percent-decoded, kept out of messages
};

struct InterceptionLimits {
  size_t max_resource_bytes = 0;
  size_t max_requests = 0;
};

class Interception {
 public:
  Interception(DevToolsSession& session, fetch::Fetcher& fetcher, PageAddress page, InterceptionLimits limits);

  // The next document request of the top frame `frame_id` is the page.
  void ExpectPage(const std::string& frame_id) { page_frame_ = frame_id; }

  // Requests paused and not yet answered.
  size_t InFlight() const { return waiting_; }
  // When a request was last paused or answered.
  Clock::time_point LastActivity() const { return last_activity_; }

  // The page's own response, once it has come.
  const fetch::Response* Page() const;
  // Every response fetched so far, by address (the crawl's keys).
  const std::map<std::string, fetch::Response>& Responses() const { return responses_; }
  // Every response fetched, by address (the crawl's keys), given up.
  std::map<std::string, fetch::Response> TakeResponses() { return std::move(responses_); }
  // Puts `response` under `key`, replacing what was fetched there.
  void Replace(const std::string& key, fetch::Response response) { responses_[key] = std::move(response); }

 private:
  struct Waiter {
    std::string request_id;
    std::string session_id;
    std::string url;  // as the browser asked for it
  };
  void OnPaused(const Json& params, const std::string& session_id);
  void OnTransfer(fetch::Response response);
  void Answer(const Waiter& waiter, const fetch::Response& response);
  void Fail(const std::string& request_id, const std::string& session_id, const char* reason);

  DevToolsSession& session_;
  fetch::Fetcher& fetcher_;
  PageAddress page_;
  InterceptionLimits limits_;
  std::string page_frame_;  // "" once the page's request has been seen
  std::optional<fetch::AddressSpace> page_space_;
  size_t started_ = 0;
  size_t waiting_ = 0;
  Clock::time_point last_activity_ = Clock::now();
  std::map<std::string, fetch::Response> responses_;
  std::map<uint64_t, std::string> transfers_;           // transfer id -> key
  std::map<std::string, std::vector<Waiter>> pending_;  // key -> requests waiting for it
};

}  // namespace webcrate::browser
