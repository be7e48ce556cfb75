#include "capture/fetch/ResponseCache.h"

#include <utility>

#include "capture/fetch/CachePolicy.h"

namespace webcrate::fetch {
namespace {

size_t StringBytes(const std::string& text) { return sizeof(std::string) + text.capacity(); }

// What an entry holds, its strings' allocations and its bookkeeping
// included, so that the limit bounds memory and not just bodies: the
// pointers are for its list and map nodes, the map's bucket and the
// entry's own fields, the url is both in the entry and the map's key.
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
  if (not_modified.status != 304 || !for_url || !SameRepresentation(stored.response.headers, not_modified.headers)) {
    return std::nullopt;
  }
  Response updated = std::move(stored.response);
  updated.headers = UpdatedHeaders(updated.headers, not_modified.headers);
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
