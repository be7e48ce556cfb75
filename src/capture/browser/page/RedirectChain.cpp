#include "capture/browser/page/RedirectChain.h"

#include "capture/fetch/Redirect.h"
#include "capture/text/Ascii.h"

namespace webcrate::browser {
namespace {

const std::string* LocationOf(const fetch::Response& response) {
  for (const auto& [name, value] : response.headers) {
    if (text::EqualsIgnoringCase(name, "location")) return &value;
  }
  return nullptr;
}

// The hop's answer, ended: the fetcher never keeps a body it did not take.
fetch::Response Ended(const fetch::Response& hop, fetch::Outcome outcome, std::string error) {
  fetch::Response ended = hop;
  ended.outcome = outcome;
  ended.error = std::move(error);
  ended.body.clear();
  return ended;
}

}  // namespace

bool IsRedirect(const fetch::Response& response) {
  return response.outcome == fetch::Outcome::kOk && fetch::IsRedirectStatus(response.status) && LocationOf(response);
}

std::optional<fetch::Response> TakeRedirect(RedirectChain& chain, const std::string& key,
                                            const fetch::Response& hop, long max_redirects) {
  chain.keys.push_back(key);
  std::optional<url::Url> from = url::Url::Parse(key);
  if (!from) return Ended(hop, fetch::Outcome::kFailed, key + " redirected to an address that does not parse");
  fetch::RedirectStep step = fetch::NextHop(*from, *LocationOf(hop), chain.first ? &*chain.first : nullptr,
                                            static_cast<long>(chain.keys.size()), max_redirects);
  if (!step.next) return Ended(hop, step.outcome, std::move(step.error));
  if (chain.page && !chain.bound) chain.bound = hop.space;
  chain.next = std::move(step.next);
  return std::nullopt;
}

}  // namespace webcrate::browser
