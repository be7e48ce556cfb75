// Where a redirect leads, as a browser resolves it: one rule for the
// fetcher that follows redirects itself and for a browser's chain that is
// fetched hop by hop.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "capture/fetch/Fetcher.h"
#include "capture/url/Url.h"

namespace webcrate::fetch {

// 301, 302, 303, 307 and 308: the redirects a browser follows.
bool IsRedirectStatus(long status);

struct RedirectStep {
  std::optional<url::Url> next;  // the next hop; nullopt when the redirect ends the transfer
  Outcome outcome = Outcome::kOk;  // then why: kFailed or kBlocked
  std::string error;
};

// The `count`th redirect, from `from` to `location`: resolved against
// `from` by the URL parser, within `max_redirects`, only to http or https,
// without a fragment, keeping credentials only for the origin of `first`
// (none where `first` is null).
RedirectStep NextHop(const url::Url& from, std::string_view location, const url::Url* first, long count,
                     long max_redirects);

}  // namespace webcrate::fetch
