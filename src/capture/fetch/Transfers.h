// Where a crawl starts its transfers: the fetcher itself, or something in
// front of it that serves some requests otherwise (a run's HTTP cache).
// Their responses come back by the ids Start gave out.
#pragma once

#include <cstdint>
#include <optional>

#include "capture/fetch/Request.h"

namespace webcrate::fetch {

class Transfers {
 public:
  virtual ~Transfers() = default;
  // Queues a transfer and returns its id.
  virtual uint64_t Start(const Request& request) = 0;
  // The body so far of progressive transfer `id` (see Fetcher::Arrived).
  virtual std::optional<Arrival> Arrived(uint64_t id) const = 0;
};

}  // namespace webcrate::fetch
