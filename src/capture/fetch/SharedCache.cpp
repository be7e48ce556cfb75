#include "capture/fetch/SharedCache.h"

#include "capture/url/Url.h"

namespace webcrate::fetch {

bool MayCache(const Request& request) {
  if (request.progressive || !request.password.empty()) return false;
  std::optional<url::Url> url = url::Url::Parse(request.url);
  return url && (url->Scheme() == "http" || url->Scheme() == "https") && url->Username().empty();
}

SharedCache::Found SharedCache::Find(const std::string& url, int64_t now) {
  std::lock_guard<std::mutex> lock(mutex_);
  ResponseCache::Lookup lookup = cache_.Find(url, now);
  Found found;
  if (lookup.state == ResponseCache::Lookup::State::kFresh) found.fresh = *lookup.response;
  if (lookup.state == ResponseCache::Lookup::State::kStale) found.validators = std::move(lookup.validators);
  return found;
}

void SharedCache::Store(const std::string& url, const Response& response, int64_t request_time,
                        int64_t response_time) {
  std::lock_guard<std::mutex> lock(mutex_);
  cache_.Store(url, response, request_time, response_time);
}

std::optional<Response> SharedCache::Revalidated(const std::string& url, const Response& not_modified,
                                                 int64_t request_time, int64_t response_time) {
  std::lock_guard<std::mutex> lock(mutex_);
  return cache_.Revalidated(url, not_modified, request_time, response_time);
}

}  // namespace webcrate::fetch
