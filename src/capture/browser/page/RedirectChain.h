// A chain of redirects the browser follows hop by hop, each hop a fetch of
// its own: what one transfer that followed them would have known, so the
// chain keeps that transfer's rules (its bound, its limit, where the
// credentials go) and ends as it would have.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "capture/fetch/AddressSpace.h"
#include "capture/fetch/Fetcher.h"
#include "capture/url/Url.h"

namespace webcrate::browser {

struct RedirectChain {
  std::vector<std::string> keys;  // the addresses that redirected, in order
  std::optional<url::Url> first;  // credentials go to its origin only
  // The next hop as the transfer would have asked for it (credentials and
  // all); the browser asks for it without them.
  std::optional<url::Url> next;
  // The most local space its hops may reach: the page's first hop's,
  // once known; nullopt for what the page pulls, bound by the page.
  std::optional<fetch::AddressSpace> bound;
  bool page = false;        // the page's own chain, from the address the user gave
  bool navigation = false;  // of the top frame, after the page
};

// Whether `response` is a redirect the browser is to follow: a 3xx that
// names where to.
bool IsRedirect(const fetch::Response& response);

// Takes the redirect `hop` (fetched from `key`) into the chain, as the
// fetcher's own redirect following would: nullopt when the chain goes on
// to `chain.next`, else the response it ends with (too many redirects, or
// one to an address that does not parse or is not http or https).
std::optional<fetch::Response> TakeRedirect(RedirectChain& chain, const std::string& key,
                                            const fetch::Response& hop, long max_redirects);

}  // namespace webcrate::browser
