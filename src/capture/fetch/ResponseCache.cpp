#include "capture/fetch/ResponseCache.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "capture/fetch/CachePolicy.h"
#include "capture/text/Ascii.h"

namespace webcrate::fetch {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

const std::string* First(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (text::EqualsIgnoringCase(key, name)) return &value;
  }
  return nullptr;
}

bool Named(const Headers& headers, std::string_view name) { return First(headers, name) != nullptr; }

// Weak comparison (RFC 9110 8.8.3.2): a 304 may say W/"x" of our "x".
bool SameEntityTag(std::string_view a, std::string_view b) {
  a = text::Trim(a);
  b = text::Trim(b);
  if (a.starts_with("W/")) a.remove_prefix(2);
  if (b.starts_with("W/")) b.remove_prefix(2);
  return a == b;
}

// Whether a 304 is about the stored representation (RFC 9111 4.3.4): by
// entity tag when both have one, else by Last-Modified when both have it.
bool SameRepresentation(const Headers& stored, const Headers& answer) {
  const std::string* stored_tag = First(stored, "etag");
  const std::string* answer_tag = First(answer, "etag");
  if (stored_tag && answer_tag) return SameEntityTag(*stored_tag, *answer_tag);
  const std::string* stored_date = First(stored, "last-modified");
  const std::string* answer_date = First(answer, "last-modified");
  if (stored_date && answer_date) return text::Trim(*stored_date) == text::Trim(*answer_date);
  return true;
}

// Fields a 304 does not update (RFC 9111 3.1, 3.2): those of one
// connection, and those describing the body as it came, which is kept
// decoded and whose type was read from the first answer.
bool KeptFromStored(std::string_view name, const Headers& answer) {
  constexpr std::string_view kKept[] = {"connection",     "keep-alive",       "proxy-connection", "te",
                                        "transfer-encoding", "upgrade",      "content-length",   "content-encoding",
                                        "content-type",   "content-range"};
  for (std::string_view kept : kKept) {
    if (text::EqualsIgnoringCase(name, kept)) return true;
  }
  const std::string* connection = First(answer, "connection");
  if (!connection) return false;
  std::string_view options = *connection;
  while (!options.empty()) {
    const size_t comma = options.find(',');
    if (text::EqualsIgnoringCase(text::Trim(options.substr(0, comma)), name)) return true;
    options = comma == std::string_view::npos ? "" : options.substr(comma + 1);
  }
  return false;
}

// Whether the 304 replaces every stored `name` field. Date and Age always
// go: they describe the answer just come, and one without them is new.
bool Replaced(std::string_view name, const Headers& answer) {
  if (text::EqualsIgnoringCase(name, "date") || text::EqualsIgnoringCase(name, "age")) return true;
  return Named(answer, name) && !KeptFromStored(name, answer);
}

Headers Updated(const Headers& stored, const Headers& answer) {
  Headers headers;
  for (const auto& field : stored) {
    if (!Replaced(field.first, answer)) headers.push_back(field);
  }
  for (const auto& field : answer) {
    if (!KeptFromStored(field.first, answer)) headers.push_back(field);
  }
  return headers;
}

size_t StringBytes(const std::string& text) { return sizeof(std::string) + text.capacity(); }

// What an entry holds, its strings' allocations and the list and map nodes
// it takes included, so that the limit bounds memory and not just bodies.
size_t Footprint(const std::string& url, const Response& response, const std::vector<std::string>& validators) {
  size_t bytes = sizeof(Response) + 16 * sizeof(void*) + 2 * StringBytes(url);
  bytes += StringBytes(response.error) + StringBytes(response.final_url) + StringBytes(response.content_type) +
           StringBytes(response.body);
  for (const auto& [name, value] : response.headers) bytes += StringBytes(name) + StringBytes(value);
  for (const std::string& line : validators) bytes += StringBytes(line);
  return bytes;
}

}  // namespace

ResponseCache::ResponseCache(size_t max_bytes) : max_bytes_(max_bytes) {}

ResponseCache::Lookup ResponseCache::Find(const std::string& url, int64_t now) {
  auto found = by_url_.find(url);
  if (found == by_url_.end()) return {};
  entries_.splice(entries_.begin(), entries_, found->second);
  const Entry& entry = *found->second;
  if (!entry.revalidate_always && now < entry.fresh_until) return {Lookup::State::kFresh, &entry.response, {}};
  return {Lookup::State::kStale, &entry.response, entry.validators};
}

void ResponseCache::Store(const std::string& url, const Response& response, int64_t request_time,
                          int64_t response_time) {
  const std::string& key = response.final_url.empty() ? url : response.final_url;
  // What was stored is superseded, also when the new answer is not kept.
  Forget(url);
  Forget(key);
  if (response.outcome != Outcome::kOk && response.outcome != Outcome::kHttpStatus) return;
  if (response.body.size() > max_bytes_ / 8) return;  // before copying it
  if (std::optional<Entry> entry = Judged(key, response, request_time, response_time)) Keep(std::move(*entry));
}

std::optional<Response> ResponseCache::Revalidated(const std::string& url, const Response& not_modified,
                                                   int64_t request_time, int64_t response_time) {
  auto found = by_url_.find(url);
  if (found == by_url_.end()) return std::nullopt;
  Entry stored = Take(found->second);
  const bool for_url = not_modified.final_url.empty() || not_modified.final_url == url;
  if (not_modified.status != 304 || !for_url ||
      !SameRepresentation(stored.response.headers, not_modified.headers)) {
    return std::nullopt;
  }
  Response updated = std::move(stored.response);
  updated.headers = Updated(updated.headers, not_modified.headers);
  updated.id = not_modified.id;
  updated.space = not_modified.space;
  if (std::optional<Entry> entry = Judged(url, updated, request_time, response_time)) Keep(std::move(*entry));
  return updated;
}

void ResponseCache::Forget(const std::string& url) {
  auto found = by_url_.find(url);
  if (found != by_url_.end()) Take(found->second);
}

size_t ResponseCache::Bytes() const { return bytes_; }

std::optional<ResponseCache::Entry> ResponseCache::Judged(const std::string& url, const Response& response,
                                                          int64_t request_time, int64_t response_time) {
  const Freshness freshness = JudgeResponse(response.status, response.headers, request_time, response_time);
  if (!freshness.storable) return std::nullopt;
  Entry entry;
  entry.fresh_until = response_time + freshness.lifetime;
  entry.revalidate_always = freshness.revalidate_always;
  entry.validators = ValidatorHeaders(freshness);
  const bool ever_fresh = !entry.revalidate_always && freshness.lifetime > 0;
  if (!ever_fresh && entry.validators.empty()) return std::nullopt;
  entry.url = url;
  entry.response = response;
  entry.bytes = Footprint(entry.url, entry.response, entry.validators);
  return entry;
}

void ResponseCache::Keep(Entry entry) {
  if (entry.bytes > max_bytes_ / 8) return;
  bytes_ += entry.bytes;
  entries_.push_front(std::move(entry));
  by_url_.emplace(entries_.front().url, entries_.begin());
  while (bytes_ > max_bytes_) Take(std::prev(entries_.end()));
}

ResponseCache::Entry ResponseCache::Take(Entries::iterator entry) {
  Entry taken = std::move(*entry);
  by_url_.erase(taken.url);
  entries_.erase(entry);
  bytes_ -= taken.bytes;
  return taken;
}

}  // namespace webcrate::fetch
