// One fetcher for every page of a run, as one browser profile has it: its
// connections, DNS cache, cookie jar and the run's HTTP cache serve page
// after page; pages asking for the same cacheable address at once wait for
// the one transfer; and a host that answers 429 or 503 with Retry-After is
// given the time it asks for before anything more is sent to it.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "capture/fetch/Fetcher.h"
#include "capture/fetch/Transfers.h"
#include "os/Settings.h"

namespace webcrate::batch {

class SharedTransfers : public fetch::Transfers {
 public:
  SharedTransfers(const fetch::FetchOptions& options, const os::Settings& settings);

  uint64_t Start(const fetch::Request& request) override;
  std::optional<fetch::Arrival> Arrived(uint64_t id) const override;
  // Runs transfers until some have ended or `deadline` passes; returns
  // those ended, by the ids Start gave.
  std::vector<fetch::Response> Wait(std::chrono::steady_clock::time_point deadline);
  // Abandons `id`; pages that waited on its transfer get one of their own.
  void Cancel(uint64_t id);
  // The bytes of `id`'s body that count against the fetcher's bound on
  // bodies held, asked once per response.
  size_t TakeHeldBytes(uint64_t id);
  // Gives bytes taken so back: their page is written and its data gone.
  void Release(size_t bytes) { fetcher_.Release(bytes); }

 private:
  using Clock = std::chrono::steady_clock;
  struct Pending {
    fetch::Request request;
    std::string cache_key;          // "" for a request others never join
    uint64_t transfer = 0;          // the fetcher's id; 0 while held back
    int retries = 0;
    std::vector<uint64_t> joined;   // pages' requests waiting on this one
  };

  // Joins request `id` to a transfer for the same, or sends it.
  void Dispatch(uint64_t id, const fetch::Request& request);
  void Launch(uint64_t id);
  void Handle(fetch::Response response);
  bool Retry(uint64_t id, Pending& pending, const fetch::Response& response);
  void SendJoined(std::vector<uint64_t> joined);
  void StartHeldBack();
  std::optional<Clock::time_point> EarliestResume() const;

  fetch::Fetcher fetcher_;
  uint64_t next_id_ = 1;
  std::map<uint64_t, Pending> pending_;          // by our id
  std::map<uint64_t, uint64_t> by_transfer_;     // the fetcher's id to ours
  std::map<std::string, uint64_t> in_flight_;    // by address: the transfer others may join
  std::map<uint64_t, fetch::Request> joiners_;   // requests waiting on another's transfer
  std::deque<uint64_t> held_back_;               // waiting for their host's Retry-After
  std::map<std::string, Clock::time_point> resume_;  // by host
  std::map<uint64_t, size_t> held_bytes_;
  std::vector<fetch::Response> ready_;
};

}  // namespace webcrate::batch
