#include "capture/browser/page/Interception.h"

#include <algorithm>

#include "capture/browser/identity/CookieBridge.h"
#include "capture/browser/page/SettleRules.h"
#include "capture/mhtml/Encoders.h"
#include "capture/mime/MediaType.h"
#include "capture/text/Ascii.h"
#include "capture/url/Url.h"

namespace webcrate::browser {
namespace {

Json PauseEverything() { return {{"patterns", Json::array({{{"urlPattern", "*"}}})}}; }

fetch::Accept AcceptFor(const std::string& type) {
  if (type == "Document") return fetch::Accept::kDocument;
  if (type == "Stylesheet") return fetch::Accept::kStylesheet;
  if (type == "Image") return fetch::Accept::kImage;
  if (type == "Font") return fetch::Accept::kFont;
  if (type == "Script") return fetch::Accept::kScript;
  return fetch::Accept::kAny;
}

// A local file comes with no type; the browser would sniff a page, a
// sheet or a script as text. Other files it sniffs as a reader's would.
std::string TypeOfFile(const std::string& url) {
  std::string type = mime::MediaTypeFromExtension(url);
  const bool sniffed_wrong = mime::IsHtmlType(type) || type == "text/css" || type == "text/javascript" ||
                             type == "image/svg+xml";
  return sniffed_wrong ? type : "";
}

// The response's own headers, but for those that described the bytes as
// they came over the wire; the browser is handed them decoded and whole.
Json HeadersFor(const fetch::Response& response) {
  Json headers = Json::array();
  if (response.headers.empty() && response.final_url.starts_with("file:")) {
    std::string type = TypeOfFile(response.final_url);
    if (!type.empty()) headers.push_back({{"name", "Content-Type"}, {"value", type}});
  }
  for (const auto& [name, value] : response.headers) {
    std::string lower = text::ToLower(name);
    if (lower == "content-encoding" || lower == "content-length" || lower == "transfer-encoding" ||
        lower == "connection" || lower == "keep-alive") {
      continue;
    }
    headers.push_back({{"name", name}, {"value", value}});
  }
  return headers;
}

std::string Base64(std::string_view bytes) {
  std::string lines;
  mhtml::AppendBase64(bytes, lines);
  std::erase_if(lines, [](char c) { return c == '\r' || c == '\n'; });
  return lines;
}

const char* FailureReason(fetch::Outcome outcome) {
  switch (outcome) {
    case fetch::Outcome::kTimedOut: return "TimedOut";
    case fetch::Outcome::kRefused:
    case fetch::Outcome::kBlocked: return "BlockedByClient";
    default: return "Failed";
  }
}

}  // namespace

Interception::Interception(DevToolsSession& session, fetch::Fetcher& fetcher, PageAddress page,
                           InterceptionLimits limits)
    : session_(session), fetcher_(fetcher), page_(std::move(page)), limits_(limits) {
  session_.OnEvent("Fetch.requestPaused", [this](const Json& p, const std::string& s) { OnPaused(p, s); });
  session_.OnTransfer([this](fetch::Response r) { OnTransfer(std::move(r)); });
  session_.OnEvent("Network.loadingFailed", [this](const Json& p, const std::string& s) { OnGivenUp(p, s); });
}

void Interception::PauseRequests(const std::string& session_id, Clock::time_point deadline) {
  session_.Call("Fetch.enable", PauseEverything(), deadline, session_id);
}

void Interception::PauseRequestsOfChild(const std::string& session_id) {
  session_.Post("Fetch.enable", PauseEverything(), session_id);
}

const fetch::Response* Interception::Page() const {
  auto found = responses_.find(page_.key);
  return found == responses_.end() ? nullptr : &found->second;
}

void Interception::Fail(const std::string& request_id, const std::string& session_id, const char* reason) {
  session_.Post("Fetch.failRequest", {{"requestId", request_id}, {"errorReason", reason}}, session_id);
}

void Interception::OnPaused(const Json& params, const std::string& session_id) {
  last_activity_ = Clock::now();
  const Json& request = params.value("request", Json::object());
  Paused paused{params.value("requestId", ""),
                session_id,
                params.value("networkId", ""),
                params.value("redirectedRequestId", ""),
                params.value("resourceType", ""),
                request.value("method", "GET"),
                params.value("frameId", ""),
                url::Url::Parse(request.value("url", "")),
                request.value("headers", Json::object())};
  if (paused.url) paused.url->SetFragment(std::nullopt);
  if (!Archivable(paused)) {
    Fail(paused.request_id, session_id, "BlockedByClient");
    return;
  }
  Waiter waiter = WaiterFor(paused);
  // A page that keeps sending its reader on stays on the last document it
  // reached; an aborted navigation leaves the frame as it was.
  if (waiter.chain.navigation && !LetThrough(waiter.chain)) {
    Fail(paused.request_id, session_id, "Aborted");
    return;
  }
  if (Serve(waiter)) return;
  if (!waiter.chain.page && (started_ >= limits_.max_requests || !page_space_)) {
    Fail(paused.request_id, session_id, "BlockedByClient");
    return;
  }
  StartFetch(std::move(waiter), paused);
}

// Only reads are fetched, since only they have an address whose answer an
// archive can hold. Audio and video bodies are left out of an archive, so
// the browser does not get them either. The browser's own look for a
// site's icon is not the page's request; an icon the page names is the
// crawl's to fetch.
bool Interception::Archivable(const Paused& paused) const {
  const std::optional<url::Url>& url = paused.url;
  const bool fetchable = url && (url->Scheme() == "http" || url->Scheme() == "https" ||
                                 (url->Scheme() == "file" && page_.key.starts_with("file:")));
  const bool own_icon = paused.type == "Other" && url && url->Pathname() == "/favicon.ico" && !url->Query();
  return fetchable && !own_icon && paused.type != "Media" && (paused.method == "GET" || paused.method == "HEAD");
}

// Who asked, and for which address: a hop goes on with its chain (and the
// credentials the chain's transfer would have sent), anything else begins
// one of its own.
Interception::Waiter Interception::WaiterFor(const Paused& paused) {
  Waiter waiter{paused.request_id, paused.session_id, paused.network_id, paused.url->Href(), {}};
  RedirectChain& chain = waiter.chain;
  if (auto hop = redirected_.find(paused.redirected_from); hop != redirected_.end()) {
    chain = std::move(hop->second);
    redirected_.erase(hop);
    if (chain.next && chain.next->HrefWithoutCredentials() == paused.url->HrefWithoutCredentials()) {
      waiter.key = chain.next->Href();
    }
    return waiter;
  }
  const bool document = paused.type == "Document";
  chain.page = !page_frame_.empty() && document && paused.frame == page_frame_;
  chain.navigation = !chain.page && !top_frame_.empty() && document && paused.frame == top_frame_;
  if (chain.page) {
    waiter.key = page_.key;
    page_frame_.clear();
  }
  chain.first = url::Url::Parse(waiter.key);
  return waiter;
}

// A navigation's later hops are the same navigation, but for one still
// under way once the frame is to stay where it is.
bool Interception::LetThrough(const RedirectChain& chain) {
  return chain.keys.empty() ? LetNavigationThrough() : !navigations_stopped_;
}

// Answered from what is known, or joined to the fetch of its address
// already under way.
bool Interception::Serve(Waiter& waiter) {
  if (auto hop = redirects_.find(waiter.key); hop != redirects_.end()) {
    Deliver(std::move(waiter), hop->second);
    return true;
  }
  if (auto done = responses_.find(waiter.key); done != responses_.end()) {
    Deliver(std::move(waiter), done->second);
    return true;
  }
  if (auto waiting = pending_.find(waiter.key); waiting != pending_.end()) {
    waiting->second.push_back(std::move(waiter));
    ++waiting_;
    return true;
  }
  return false;
}

void Interception::StartFetch(Waiter waiter, const Paused& paused) {
  const RedirectChain& chain = waiter.chain;
  fetch::Request fetch_request;
  fetch_request.url = waiter.key;
  fetch_request.accept = AcceptFor(paused.type);
  fetch_request.max_bytes = limits_.max_resource_bytes;
  fetch_request.keep_headers = true;       // the browser is handed them
  fetch_request.follow_redirects = false;  // the browser follows them, with its own cookies
  fetch_request.allow_file = paused.url->Scheme() == "file";
  TakeBrowserHeaders(paused.headers, fetch_request);
  if (chain.page) {
    fetch_request.password = page_.password;
    // The address the user gave is trusted; its first hop bounds the rest.
    fetch_request.lowest_allowed = chain.bound;
  } else {
    fetch_request.lowest_allowed = page_space_;
    for (auto it = paused.headers.begin(); it != paused.headers.end(); ++it) {
      if (text::ToLower(it.key()) == "referer" && it.value().is_string()) fetch_request.referer = it.value();
    }
  }
  // The page's hops are one request, as one transfer made them before.
  if (!chain.page || chain.keys.empty()) ++started_;
  // What the page waits on is the settle's rule; what a scroll asks for
  // (a feed) is not counted towards polling.
  const url::Url& url = *paused.url;
  std::string path = url.Scheme() + "://" + url.Host().value_or("") + ":" + std::to_string(url.Port().value_or(0)) +
                     url.Pathname();
  const bool awaited = settle::Awaited(paused.type, scrolling_ ? paths_asked_[path] : paths_asked_[path]++);
  started_at_[waiter.key] = {Clock::now(), awaited};
  if (awaited) last_awaited_activity_ = Clock::now();
  transfers_[fetcher_.Start(fetch_request)] = waiter.key;
  pending_[waiter.key].push_back(std::move(waiter));
  ++waiting_;
}

void Interception::OnTransfer(fetch::Response response) {
  auto found = transfers_.find(response.id);
  if (found == transfers_.end()) return;
  std::string key = found->second;
  transfers_.erase(found);
  last_activity_ = Clock::now();
  if (auto started = started_at_.find(key); started != started_at_.end()) {
    if (started->second.awaited) last_awaited_activity_ = last_activity_;
    started_at_.erase(started);
  }
  // A redirect is kept apart: it is never a resource of the archive.
  auto& kept = IsRedirect(response) ? redirects_ : responses_;
  const fetch::Response& stored = kept[key] = std::move(response);
  std::vector<Waiter> waiters = std::move(pending_[key]);
  pending_.erase(key);
  for (Waiter& waiter : waiters) {
    --waiting_;
    Deliver(std::move(waiter), stored);
  }
}

// A request the browser gave up on (a navigation that another replaced,
// or that turned into a download) is answered no more; its fetch goes on
// for the crawl, but the page no longer waits on it.
void Interception::OnGivenUp(const Json& params, const std::string& session_id) {
  const std::string network_id = params.value("requestId", "");
  if (!params.value("canceled", false) || network_id.empty()) return;
  for (auto& [key, waiters] : pending_) {
    const size_t dropped = std::erase_if(
        waiters, [&](const Waiter& w) { return w.network_id == network_id && w.session_id == session_id; });
    if (dropped == 0) continue;
    waiting_ -= dropped;
    last_activity_ = Clock::now();
    auto started = started_at_.find(key);
    if (waiters.empty() && started != started_at_.end() && started->second.awaited) {
      started->second.awaited = false;
      last_awaited_activity_ = last_activity_;
    }
    return;
  }
}

size_t Interception::Awaited(Clock::duration long_lived) const {
  Clock::time_point young = Clock::now() - long_lived;
  return std::count_if(started_at_.begin(), started_at_.end(),
                       [&](const auto& entry) { return entry.second.awaited && entry.second.at > young; });
}

bool Interception::LetNavigationThrough() {
  ++navigations_asked_;
  return !navigations_stopped_ && navigations_asked_ <= limits_.max_navigations;
}

// A redirect goes to the browser, which asks for the next hop; a chain
// that ends here, as the fetcher's would have, ends its request.
void Interception::Deliver(Waiter waiter, const fetch::Response& response) {
  if (!IsRedirect(response)) {
    Finish(waiter, response);
    return;
  }
  if (std::optional<fetch::Response> ended = TakeRedirect(waiter.chain, waiter.key, response, limits_.max_redirects)) {
    Finish(waiter, *ended);
    return;
  }
  HandOverRedirect(waiter, response);
  redirected_[waiter.request_id] = std::move(waiter.chain);
}

// For the crawl, each address that redirected holds what its chain led to,
// as the fetcher following the chain gave it; the page's tells its space.
void Interception::Finish(const Waiter& waiter, const fetch::Response& response) {
  for (const std::string& key : waiter.chain.keys) responses_.try_emplace(key, response);
  if (waiter.chain.page) {
    page_space_ = response.outcome == fetch::Outcome::kOk ? response.space : fetch::AddressSpace::kPublic;
  }
  Answer(waiter, response);
}

void Interception::Answer(const Waiter& waiter, const fetch::Response& response) {
  if (response.outcome != fetch::Outcome::kOk && response.outcome != fetch::Outcome::kHttpStatus) {
    // A navigation the fetcher's rules stop (into the local network, say)
    // does not happen: the reader stays on the document before it.
    Fail(waiter.request_id, waiter.session_id,
         waiter.chain.navigation ? "Aborted" : FailureReason(response.outcome));
    return;
  }
  session_.Post("Fetch.fulfillRequest",
                {{"requestId", waiter.request_id},
                 {"responseCode", response.status > 0 ? response.status : 200},
                 {"responseHeaders", HeadersFor(response)},
                 {"body", Base64(response.body)}},
                waiter.session_id);
}

// As it came, Set-Cookie and all, without its body: the browser takes the
// cookies and asks for where it leads.
void Interception::HandOverRedirect(const Waiter& waiter, const fetch::Response& redirect) {
  session_.Post("Fetch.fulfillRequest",
                {{"requestId", waiter.request_id},
                 {"responseCode", redirect.status},
                 {"responseHeaders", HeadersFor(redirect)}},
                waiter.session_id);
}

}  // namespace webcrate::browser
