// Every request the browser makes, answered by webcrate's own fetcher: the
// browser pauses each one (the protocol's Fetch domain), the fetcher gets
// it under the capture's rules and limits, and the browser is handed the
// very bytes that the archive will hold. Redirects are handed to the
// browser as they came, so that it follows each hop with its own cookies
// and keeps those the hops set. Each address is fetched once; the
// responses are kept, by address, for the crawl that follows.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "capture/browser/protocol/DevToolsSession.h"
#include "capture/browser/page/InterceptionLimits.h"
#include "capture/browser/page/RedirectChain.h"
#include "capture/fetch/AddressSpace.h"
#include "capture/fetch/Fetcher.h"
#include "capture/url/Url.h"

namespace webcrate::browser {

// The address the user gave, as the crawl keys it.
struct PageAddress {
  std::string key;       // href without fragment; may carry credentials
  std::string shown;     // the same without credentials: what the browser loads
  std::string password;  // percent-decoded, kept out of messages
};

class Interception {
 public:
  Interception(DevToolsSession& session, fetch::Fetcher& fetcher, PageAddress page, InterceptionLimits limits);

  // Makes every request of the target on `session_id` ("" for the
  // browser's own) pause until it is answered here: the page's, waited
  // for, and each child target's as it attaches, before it runs.
  void PauseRequests(const std::string& session_id, Clock::time_point deadline);
  void PauseRequestsOfChild(const std::string& session_id);

  // The next document request of the top frame `frame_id` is the page.
  void ExpectPage(const std::string& frame_id) { page_frame_ = top_frame_ = frame_id; }

  // Requests paused and not yet answered.
  size_t InFlight() const { return waiting_; }
  // When a request was last paused or answered.
  Clock::time_point LastActivity() const { return last_activity_; }
  // Requests the page still waits on: in flight, younger than `long_lived`,
  // and not a repeat of an earlier one to the same path (polling).
  size_t Awaited(Clock::duration long_lived) const;
  // When an awaited request last started or ended.
  Clock::time_point LastAwaitedActivity() const { return last_awaited_activity_; }
  // Top-frame documents asked for after the page, whether or not let through.
  size_t NavigationsAsked() const { return navigations_asked_; }
  // While webcrate scrolls through the page, what the page asks for is
  // lazy content the scroll brought in, not polling, and is waited on.
  void SetScrolling(bool scrolling) { scrolling_ = scrolling; }
  // From now on the top frame stays on the document it shows.
  void StopNavigations() { navigations_stopped_ = true; }

  // The page's own response, once it has come.
  const fetch::Response* Page() const;
  // Every response fetched so far, by address (the crawl's keys), to read
  // while the page still runs. A redirected address holds what its chain
  // led to; the redirects themselves are not here.
  const std::map<std::string, fetch::Response>& Responses() const { return responses_; }
  // The same, given up once the page is written.
  std::map<std::string, fetch::Response> TakeResponses() { return std::move(responses_); }

 private:
  // A paused request, as Fetch.requestPaused describes it.
  struct Paused {
    std::string request_id;
    std::string session_id;
    std::string network_id;     // the Network domain's id, "" when it has none
    std::string redirected_from;  // the request whose redirect this one follows
    std::string type;
    std::string method;
    std::string frame;
    std::optional<url::Url> url;  // without fragment; nullopt when it does not parse
    Json headers;
  };
  struct Waiter {
    std::string request_id;
    std::string session_id;
    std::string network_id;
    std::string key;  // the address fetched for it
    RedirectChain chain;
  };
  struct Started {
    Clock::time_point at;
    bool awaited = true;
  };
  void OnPaused(const Json& params, const std::string& session_id);
  bool Archivable(const Paused& paused) const;
  Waiter WaiterFor(const Paused& paused);
  bool LetThrough(const RedirectChain& chain);
  bool LetNavigationThrough();
  bool Serve(Waiter& waiter);
  void StartFetch(Waiter waiter, const Paused& paused);
  void OnTransfer(fetch::Response response);
  void OnGivenUp(const Json& params, const std::string& session_id);
  void Deliver(Waiter waiter, const fetch::Response& response);
  void Finish(const Waiter& waiter, const fetch::Response& response);
  void Answer(const Waiter& waiter, const fetch::Response& response);
  void HandOverRedirect(const Waiter& waiter, const fetch::Response& redirect);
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
  std::map<std::string, fetch::Response> redirects_;    // key -> the redirect it answered with
  std::map<std::string, RedirectChain> redirected_;     // request id -> the chain its redirect goes on
  std::map<uint64_t, std::string> transfers_;           // transfer id -> key
  std::map<std::string, std::vector<Waiter>> pending_;  // key -> requests waiting for it
  std::map<std::string, Started> started_at_;           // key -> when its fetch began
  std::map<std::string, int> paths_asked_;              // address without query -> requests
  Clock::time_point last_awaited_activity_ = Clock::now();
  std::string top_frame_;
  size_t navigations_asked_ = 0;
  bool navigations_stopped_ = false;
  bool scrolling_ = false;
};

}  // namespace webcrate::browser
