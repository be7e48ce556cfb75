// One private HTTP cache for every fetcher of a run, whichever thread runs
// each: the run's pages, one after another or at once, fetch a resource
// they share once while it stays fresh, as the tabs of one browser do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "capture/fetch/Request.h"
#include "capture/fetch/ResponseCache.h"

namespace webcrate::fetch {

// Whether any request for the same address would be answered alike: a
// plain GET of an http(s) address without credentials, read whole.
// (Cookies do not count: a browser's cache keys by address alone.)
bool MayCache(const Request& request);

class SharedCache {
 public:
  explicit SharedCache(size_t max_bytes) : cache_(max_bytes) {}

  struct Found {
    std::optional<Response> fresh;        // a copy of the stored answer while it is fresh
    std::vector<std::string> validators;  // else header lines asking whether the stored one still holds
  };
  Found Find(const std::string& url, int64_t now);
  void Store(const std::string& url, const Response& response, int64_t request_time, int64_t response_time);
  // See ResponseCache::Revalidated.
  std::optional<Response> Revalidated(const std::string& url, const Response& not_modified, int64_t request_time,
                                      int64_t response_time);

 private:
  std::mutex mutex_;
  ResponseCache cache_;
};

}  // namespace webcrate::fetch
