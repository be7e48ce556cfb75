/*
 * Keeps one cookie jar for pages that run at the same time. A page takes a Snapshot, and Merge
 * later applies only the difference between that copy and the page's final cookies. The mutex
 * guards the jar itself; the page's own lists are compared without it.
 */
#include "batch/RunCookies.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace webcrate::batch {
namespace {

// A browser's jar holds no more; the oldest go first.
constexpr size_t kMostCookies = 3300;

using Identity = std::tuple<std::string, std::string, bool, std::string>;

Identity IdentityOf(const fetch::Cookie& cookie) {
  return {cookie.name, cookie.domain, cookie.host_only, cookie.path};
}

std::map<Identity, const fetch::Cookie*> ByIdentity(const std::vector<fetch::Cookie>& cookies) {
  std::map<Identity, const fetch::Cookie*> index;
  // The index points into the vector passed in, which must outlive it unchanged. Of two cookies
  // with one identity the later wins.
  for (const fetch::Cookie& cookie : cookies) index[IdentityOf(cookie)] = &cookie;
  return index;
}

}  // namespace

std::vector<fetch::Cookie> RunCookies::Snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cookies_;
}

void RunCookies::Merge(const std::vector<fetch::Cookie>& before, const std::vector<fetch::Cookie>& after) {
  const auto had = ByIdentity(before);
  const auto has = ByIdentity(after);
  std::lock_guard<std::mutex> lock(mutex_);
  // Deleted by the page: gone from the run too.
  std::erase_if(cookies_, [&](const fetch::Cookie& cookie) {
    Identity identity = IdentityOf(cookie);
    return had.contains(identity) && !has.contains(identity);
  });
  for (const auto& [identity, cookie] : has) {
    auto was = had.find(identity);
    // Skipping these also keeps a cookie that another page deleted meanwhile from coming back.
    if (was != had.end() && *was->second == *cookie) continue;  // left alone
    auto held = std::find_if(cookies_.begin(), cookies_.end(),
                             [&](const fetch::Cookie& c) { return IdentityOf(c) == identity; });
    if (held != cookies_.end()) *held = *cookie;
    else cookies_.push_back(*cookie);
  }
  // New cookies join at the back and changed ones keep their place, so 3305 cookies lose the first
  // 5.
  if (cookies_.size() > kMostCookies) cookies_.erase(cookies_.begin(), cookies_.end() - kMostCookies);
}

}  // namespace webcrate::batch
