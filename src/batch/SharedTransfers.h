// One fetcher for every page of a run, as one browser profile has it: its
// connections, DNS cache and cookie jar serve page after page; a response
// that stays fresh by HTTP's caching rules is fetched once for all pages
// (pages asking at the same time wait for the one transfer); and a host
// that answers 429 or 503 with Retry-After is given the time it asks for
// before anything more is sent to it.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "capture/fetch/Fetcher.h"
#include "capture/fetch/ResponseCache.h"
#include "capture/fetch/Transfers.h"
#include "os/Settings.h"

namespace webcrate::batch {

class SharedTransfers : public fetch::Transfers {
 public:
  SharedTransfers(const fetch::FetchOptions& options, const os::Settings& settings, size_t cache_bytes);

  uint64_t Start(const fetch::Request& request) override;
  std::optional<fetch::Arrival> Arrived(uint64_t id) const override;
  // Runs transfers until some have ended or `deadline` passes; returns
  // those ended, by the ids Start gave, answers from the cache among them.
  std::vector<fetch::Response> Wait(std::chrono::steady_clock::time_point deadline);
  // Abandons `id`; pages that waited on its transfer get one of their own.
  void Cancel(uint64_t id);
  // The bytes of `id`'s body that count against the fetcher's bound on
  // bodies held (a cached copy counts nothing), asked once per response.
  size_t TakeHeldBytes(uint64_t id);
  // Gives bytes taken so back: their page is written and its data gone.
  void Release(size_t bytes) { fetcher_.Release(bytes); }

  struct Counts {
    size_t sent = 0;         // requests the fetcher made
    size_t from_cache = 0;   // answered by a fresh stored response
    size_t revalidated = 0;  // answered 304 to a conditional request
    size_t joined = 0;       // answered by another page's transfer
    size_t retried = 0;      // sent again after a Retry-After
  };
  const Counts& counts() const { return counts_; }

 private:
  using Clock = std::chrono::steady_clock;
  struct Pending {
    fetch::Request request;
    std::string cache_key;          // "" for a request the cache never answers
    std::vector<std::string> validators;
    int64_t request_time = 0;
    uint64_t transfer = 0;          // the fetcher's id; 0 while held back
    int retries = 0;
    std::vector<uint64_t> joined;   // pages' requests waiting on this one
  };

  // Answers request `id` from the cache, joins it to a transfer for the
  // same, or sends it.
  void Dispatch(uint64_t id, const fetch::Request& request);
  void Launch(uint64_t id);
  void Handle(fetch::Response response);
  bool Retry(uint64_t id, Pending& pending, const fetch::Response& response);
  void AnswerJoined(const std::string& key, std::vector<uint64_t> joined);
  void StartHeldBack();
  std::optional<Clock::time_point> EarliestResume() const;

  fetch::Fetcher fetcher_;
  fetch::ResponseCache cache_;
  uint64_t next_id_ = 1;
  std::map<uint64_t, Pending> pending_;          // by our id
  std::map<uint64_t, uint64_t> by_transfer_;     // the fetcher's id to ours
  std::map<std::string, uint64_t> in_flight_;    // by cache key: the transfer others may join
  std::map<uint64_t, fetch::Request> joiners_;   // requests waiting on another's transfer
  std::deque<uint64_t> held_back_;               // waiting for their host's Retry-After
  std::map<std::string, Clock::time_point> resume_;  // by host
  std::map<uint64_t, size_t> held_bytes_;
  std::vector<fetch::Response> ready_;
  Counts counts_;
};

}  // namespace webcrate::batch
