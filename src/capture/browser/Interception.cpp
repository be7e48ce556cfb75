#include "capture/browser/Interception.h"

#include <algorithm>

#include "capture/browser/CookieBridge.h"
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
  const std::string request_id = params.value("requestId", "");
  const Json& request = params.value("request", Json::object());
  const std::string asked = request.value("url", "");
  const std::string method = request.value("method", "GET");
  const std::string type = params.value("resourceType", "");
  const bool is_page = !page_frame_.empty() && type == "Document" && params.value("frameId", "") == page_frame_;

  std::optional<url::Url> parsed = url::Url::Parse(asked);
  bool fetchable = parsed && (parsed->Scheme() == "http" || parsed->Scheme() == "https" ||
                              (parsed->Scheme() == "file" && page_.key.starts_with("file:")));
  // Audio and video bodies are left out of an archive, so the browser does
  // not get them either; only reads are fetched, since only they have an
  // address whose answer an archive can hold.
  // The browser's own look for a site's icon is not the page's request;
  // an icon the page names is the crawl's to fetch.
  bool own_icon = type == "Other" && parsed && parsed->Pathname() == "/favicon.ico" && !parsed->Query();
  if (!fetchable || own_icon || type == "Media" || (method != "GET" && method != "HEAD")) {
    Fail(request_id, session_id, "BlockedByClient");
    return;
  }
  parsed->SetFragment(std::nullopt);
  std::string key = is_page ? page_.key : parsed->Href();
  const bool navigation =
      !is_page && !top_frame_.empty() && type == "Document" && params.value("frameId", "") == top_frame_;
  // A page that keeps sending its reader on stays on the last document it
  // reached; an aborted navigation leaves the frame as it was.
  if (navigation && !LetNavigationThrough()) {
    Fail(request_id, session_id, "Aborted");
    return;
  }
  Waiter waiter{request_id, session_id, asked, navigation};

  if (auto done = responses_.find(key); done != responses_.end()) {
    Answer(waiter, done->second);
    return;
  }
  if (auto waiting = pending_.find(key); waiting != pending_.end()) {
    waiting->second.push_back(std::move(waiter));
    ++waiting_;
    return;
  }
  if (!is_page && (started_ >= limits_.max_requests || !page_space_)) {
    Fail(request_id, session_id, "BlockedByClient");
    return;
  }
  fetch::Request fetch_request;
  fetch_request.url = key;
  fetch_request.accept = AcceptFor(type);
  fetch_request.max_bytes = limits_.max_resource_bytes;
  fetch_request.keep_headers = true;  // the browser is handed them
  fetch_request.allow_file = parsed->Scheme() == "file";
  TakeBrowserHeaders(request.value("headers", Json::object()), fetch_request);
  // For the hops after the first, which the jar's cookies go with.
  fetch_request.cookie_site.reader_navigation = is_page;
  if (!is_page) fetch_request.cookie_site.page = url::Url::Parse(page_.shown);
  if (is_page) {
    fetch_request.password = page_.password;
    fetch_request.lowest_allowed = std::nullopt;  // the address the user gave is trusted
    page_frame_.clear();
  } else {
    fetch_request.lowest_allowed = page_space_;
    const Json& headers = request.value("headers", Json::object());
    for (auto it = headers.begin(); it != headers.end(); ++it) {
      if (text::ToLower(it.key()) == "referer" && it.value().is_string()) fetch_request.referer = it.value();
    }
  }
  ++started_;
  // Event streams are open for good, and a path asked for a third time
  // (unless a scroll asked for it: a feed) is polled: neither is something
  // the page waits on to be finished.
  std::string path = parsed->Scheme() + "://" + parsed->Host().value_or("") + ":" +
                     std::to_string(parsed->Port().value_or(0)) + parsed->Pathname();
  bool awaited = type != "EventSource" && (scrolling_ ? paths_asked_[path] : paths_asked_[path]++) < 2;
  started_at_[key] = {Clock::now(), awaited};
  if (awaited) last_awaited_activity_ = Clock::now();
  transfers_[fetcher_.Start(fetch_request)] = key;
  pending_[key].push_back(std::move(waiter));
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
  if (key == page_.key) {
    page_space_ = response.outcome == fetch::Outcome::kOk ? response.space : fetch::AddressSpace::kPublic;
  }
  // A redirect's target is known now too: the browser asks for it next.
  if (response.outcome == fetch::Outcome::kOk && !response.final_url.empty()) {
    if (std::optional<url::Url> final_url = url::Url::Parse(response.final_url)) {
      std::string final_key = final_url->Href();
      if (final_key != key && !responses_.count(final_key)) responses_[final_key] = response;
    }
  }
  auto& stored = responses_[key] = std::move(response);
  std::vector<Waiter> waiters = std::move(pending_[key]);
  pending_.erase(key);
  for (const Waiter& waiter : waiters) {
    --waiting_;
    Answer(waiter, stored);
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

void Interception::Answer(const Waiter& waiter, const fetch::Response& response) {
  if (response.outcome != fetch::Outcome::kOk && response.outcome != fetch::Outcome::kHttpStatus) {
    // A navigation the fetcher's rules stop (into the local network, say)
    // does not happen: the reader stays on the document before it.
    Fail(waiter.request_id, waiter.session_id, waiter.navigation ? "Aborted" : FailureReason(response.outcome));
    return;
  }
  // The fetcher followed the redirects; the browser is sent straight to
  // where they led, so its document knows its real address.
  std::optional<url::Url> asked = url::Url::Parse(waiter.url);
  std::optional<url::Url> final_url = url::Url::Parse(response.final_url);
  if (asked && final_url) {
    asked->SetFragment(std::nullopt);
    url::Url shown_final = *final_url;
    shown_final.ClearCredentials();
    if (shown_final.Href() != asked->HrefWithoutCredentials()) {
      session_.Post("Fetch.fulfillRequest",
                    {{"requestId", waiter.request_id},
                     {"responseCode", 302},
                     {"responseHeaders", Json::array({{{"name", "Location"}, {"value", shown_final.Href()}}})}},
                    waiter.session_id);
      return;
    }
  }
  session_.Post("Fetch.fulfillRequest",
                {{"requestId", waiter.request_id},
                 {"responseCode", response.status > 0 ? response.status : 200},
                 {"responseHeaders", HeadersFor(response)},
                 {"body", Base64(response.body)}},
                waiter.session_id);
}

}  // namespace webcrate::browser
