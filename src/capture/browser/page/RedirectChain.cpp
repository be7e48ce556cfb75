#include "capture/browser/page/RedirectChain.h"

#include "capture/text/Ascii.h"
#include "capture/url/Origin.h"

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
  const long s = response.status;
  return response.outcome == fetch::Outcome::kOk && (s == 301 || s == 302 || s == 303 || s == 307 || s == 308) &&
         LocationOf(response);
}

std::optional<fetch::Response> TakeRedirect(RedirectChain& chain, const std::string& key,
                                            const fetch::Response& hop, long max_redirects) {
  chain.keys.push_back(key);
  std::optional<url::Url> from = url::Url::Parse(key);
  const std::string shown = from ? from->HrefWithoutCredentials() : key;
  if (static_cast<long>(chain.keys.size()) > max_redirects) {
    return Ended(hop, fetch::Outcome::kFailed,
                 "more than " + std::to_string(max_redirects) + " redirects, the last from " + shown);
  }
  std::optional<url::Url> next = from ? url::Url::Parse(*LocationOf(hop), &*from) : std::nullopt;
  if (!next) return Ended(hop, fetch::Outcome::kFailed, shown + " redirected to an address that does not parse");
  if (next->Scheme() != "http" && next->Scheme() != "https") {
    return Ended(hop, fetch::Outcome::kBlocked, shown + " redirected to a " + next->Scheme() + ": address");
  }
  next->SetFragment(std::nullopt);
  if (!chain.first || !url::SameOrigin(*next, *chain.first)) next->ClearCredentials();
  if (chain.page && !chain.bound) chain.bound = hop.space;
  chain.next = std::move(next);
  return std::nullopt;
}

}  // namespace webcrate::browser
