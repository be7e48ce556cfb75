#include "capture/fetch/Redirect.h"

#include <utility>

#include "capture/url/Origin.h"

namespace webcrate::fetch {

bool IsRedirectStatus(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

RedirectStep NextHop(const url::Url& from, std::string_view location, const url::Url* first, long count,
                     long max_redirects) {
  const std::string shown = from.HrefWithoutCredentials();
  if (count > max_redirects) {
    return {std::nullopt, Outcome::kFailed,
            "more than " + std::to_string(max_redirects) + " redirects, the last from " + shown};
  }
  std::optional<url::Url> next = url::Url::Parse(location, &from);
  if (!next) return {std::nullopt, Outcome::kFailed, shown + " redirected to an address that does not parse"};
  if (next->Scheme() != "http" && next->Scheme() != "https") {
    return {std::nullopt, Outcome::kBlocked, shown + " redirected to a " + next->Scheme() + ": address"};
  }
  next->SetFragment(std::nullopt);
  // Credentials given for one site are never sent to another (the next
  // hop is http or https, so file:'s opaque origin never comes into it).
  if (!first || !url::SameOrigin(*next, *first)) next->ClearCredentials();
  return {std::move(next), Outcome::kOk, ""};
}

}  // namespace webcrate::fetch
