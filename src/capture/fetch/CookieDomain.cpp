#include "capture/fetch/CookieDomain.h"

#include "capture/fetch/Site.h"
#include "capture/text/Ascii.h"

namespace webcrate::fetch {
namespace {

// An IPv6 address may come with or without its brackets.
std::string_view WithoutBrackets(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

}  // namespace

bool DomainMatches(std::string_view host, const Cookie& cookie) {
  host = WithoutBrackets(host);
  std::string_view domain = WithoutBrackets(cookie.domain);
  if (text::EqualsIgnoringCase(host, domain)) return true;
  if (cookie.host_only || IsAddress(host) || host.size() <= domain.size()) return false;
  size_t dot = host.size() - domain.size() - 1;
  return host[dot] == '.' && text::EqualsIgnoringCase(host.substr(dot + 1), domain);
}

}  // namespace webcrate::fetch
