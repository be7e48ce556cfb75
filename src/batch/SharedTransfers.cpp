/*
 * Lets many pages share one fetcher under ids of its own, which stay the same when a request is
 * sent again. Dispatch either joins a request to one already in flight for the same address or
 * makes it pending; Launch then starts it or holds it back while its host is paused. Wait collects
 * responses through Handle, where Retry may pause the host and queue the request once more. A
 * request that still waits for an answer is in pending_ or, while it follows another, in joiners_.
 */
#include "batch/SharedTransfers.h"

#include <algorithm>
#include <ctime>
#include <utility>

#include "capture/fetch/CachePolicy.h"
#include "capture/fetch/SharedCache.h"
#include "capture/url/Url.h"

namespace webcrate::batch {
namespace {

// Longer waits than this are not waited for: the answer stands.
constexpr int64_t kMostRetryAfterSeconds = 60;
// Beyond the first try, so one request is sent at most three times before its answer stands.
constexpr int kMostRetries = 2;

std::string HostOf(const std::string& address) {
  std::optional<url::Url> url = url::Url::Parse(address);
  return url && url->Host() ? *url->Host() : "";
}

}  // namespace

SharedTransfers::SharedTransfers(const fetch::FetchOptions& options, const os::Settings& settings)
    : fetcher_(options, settings) {}

uint64_t SharedTransfers::Start(const fetch::Request& request) {
  const uint64_t id = next_id_++;
  Dispatch(id, request);
  return id;
}

void SharedTransfers::Dispatch(uint64_t id, const fetch::Request& request) {
  // Only what any page would be answered alike is worth waiting for.
  std::string key = fetch::MayCache(request) && request.follow_redirects ? request.url : "";
  if (!key.empty()) {
    // The joined request starts no transfer; it is kept whole in joiners_ because it is dispatched
    // again once the leader is answered or cancelled.
    if (auto leader = in_flight_.find(key); leader != in_flight_.end()) {
      pending_[leader->second].joined.push_back(id);
      joiners_.emplace(id, request);
      return;
    }
  }
  Pending& pending = pending_[id];
  pending.request = request;
  pending.cache_key = std::move(key);
  if (!pending.cache_key.empty()) in_flight_[pending.cache_key] = id;
  Launch(id);
}

void SharedTransfers::Launch(uint64_t id) {
  Pending& pending = pending_.at(id);
  if (auto paused = resume_.find(HostOf(pending.request.url)); paused != resume_.end()) {
    if (Clock::now() < paused->second) {
      held_back_.push_back(id);
      return;
    }
    // The pause has run out, so it is forgotten and the request goes ahead.
    resume_.erase(paused);
  }
  // Changes a copy; the pending request stays as it came, for a retry.
  fetch::Request request = pending.request;
  request.keep_headers = true;  // Retry-After is read from them
  pending.transfer = fetcher_.Start(request);
  by_transfer_[pending.transfer] = id;
}

std::optional<fetch::Arrival> SharedTransfers::Arrived(uint64_t id) const {
  auto found = pending_.find(id);
  // Zero means that no transfer is with the fetcher now, as when the request is held back.
  if (found == pending_.end() || found->second.transfer == 0) return std::nullopt;
  return fetcher_.Arrived(found->second.transfer);
}

std::vector<fetch::Response> SharedTransfers::Wait(Clock::time_point deadline) {
  StartHeldBack();
  if (ready_.empty()) {
    Clock::time_point until = deadline;
    // Wakes early when a paused host may be asked again, so the result can be empty before the
    // deadline.
    if (std::optional<Clock::time_point> resume = EarliestResume()) until = std::min(until, *resume);
    for (fetch::Response& response : fetcher_.Wait(until)) Handle(std::move(response));
    StartHeldBack();
  }
  return std::exchange(ready_, {});
}

void SharedTransfers::Handle(fetch::Response response) {
  auto by = by_transfer_.find(response.id);
  // A transfer dropped by Cancel is no longer known here, and its late response is ignored.
  if (by == by_transfer_.end()) return;
  const uint64_t id = by->second;
  by_transfer_.erase(by);
  Pending& pending = pending_.at(id);
  // Comes before the in_flight_ entry is removed, so requests for the address go on joining while
  // the leader waits to retry.
  if (Retry(id, pending, response)) return;
  // Must go before SendJoined, or the joined requests would attach themselves to an id that is
  // already answered.
  if (!pending.cache_key.empty()) in_flight_.erase(pending.cache_key);
  std::vector<uint64_t> joined = std::move(pending.joined);
  held_bytes_[id] = response.body.size();
  pending_.erase(id);
  response.id = id;
  ready_.push_back(std::move(response));
  // The fetcher has the answer in the run's cache now, while it may be kept.
  if (!joined.empty()) SendJoined(std::move(joined));
}

bool SharedTransfers::Retry(uint64_t id, Pending& pending, const fetch::Response& response) {
  if ((response.status != 429 && response.status != 503) || pending.retries >= kMostRetries) return false;
  std::optional<int64_t> wait = fetch::RetryAfterSeconds(response.headers, std::time(nullptr));
  if (!wait || *wait > kMostRetryAfterSeconds) return false;
  ++pending.retries;
  Clock::time_point& resume = resume_[HostOf(pending.request.url)];
  // The pause covers the whole host and is never shortened by a later answer. Retry-After 0 still
  // waits one second; 60 is waited for, 61 is not.
  resume = std::max(resume, Clock::now() + std::chrono::seconds(std::max<int64_t>(*wait, 1)));
  pending.transfer = 0;
  held_back_.push_back(id);
  return true;
}

void SharedTransfers::SendJoined(std::vector<uint64_t> joined) {
  for (uint64_t id : joined) {
    auto waiting = joiners_.find(id);
    if (waiting == joiners_.end()) continue;
    fetch::Request request = std::move(waiting->second);
    // Removed before Dispatch, which may put the same id back into joiners_ behind a new leader.
    joiners_.erase(waiting);
    Dispatch(id, request);
  }
}

void SharedTransfers::StartHeldBack() {
  // The count is fixed first: Launch puts an id back at the end while its host is paused, and a
  // loop until empty would spin.
  const size_t count = held_back_.size();
  for (size_t i = 0; i < count; ++i) {
    uint64_t id = held_back_.front();
    held_back_.pop_front();
    if (pending_.contains(id)) Launch(id);  // back to held_back_ while its host still waits
  }
}

std::optional<SharedTransfers::Clock::time_point> SharedTransfers::EarliestResume() const {
  if (held_back_.empty() || resume_.empty()) return std::nullopt;
  Clock::time_point earliest = Clock::time_point::max();
  for (const auto& [host, at] : resume_) earliest = std::min(earliest, at);
  return earliest;
}

// An id may be answered but not yet handed out, joined to another, or pending itself, and each
// case is undone here. Cancelling an unknown id does nothing.
void SharedTransfers::Cancel(uint64_t id) {
  ready_.erase(std::remove_if(ready_.begin(), ready_.end(), [id](const auto& r) { return r.id == id; }), ready_.end());
  held_bytes_.erase(id);
  if (joiners_.erase(id)) {
    for (auto& [leader, pending] : pending_) std::erase(pending.joined, id);
    return;
  }
  auto found = pending_.find(id);
  if (found == pending_.end()) return;
  Pending& pending = found->second;
  if (pending.transfer != 0) {
    fetcher_.Cancel(pending.transfer);
    by_transfer_.erase(pending.transfer);
  }
  std::erase(held_back_, id);
  std::vector<uint64_t> joined = std::move(pending.joined);
  // An empty key is never stored in in_flight_, so a request that could not be shared finds
  // nothing here.
  if (auto leader = in_flight_.find(pending.cache_key); leader != in_flight_.end() && leader->second == id)
    in_flight_.erase(leader);
  pending_.erase(found);
  // Those that waited on it ask for themselves, the first of them leading.
  if (!joined.empty()) SendJoined(std::move(joined));
}

// Hands out the size of a response's body once; a second call for the same id gives 0, so the
// bytes are not counted twice.
size_t SharedTransfers::TakeHeldBytes(uint64_t id) {
  auto found = held_bytes_.find(id);
  if (found == held_bytes_.end()) return 0;
  size_t bytes = found->second;
  held_bytes_.erase(found);
  return bytes;
}

}  // namespace webcrate::batch
