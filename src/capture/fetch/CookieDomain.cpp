#include "capture/fetch/CookieDomain.h"

#include <algorithm>

#include "capture/text/Ascii.h"

namespace webcrate::fetch {
namespace {

// An IPv6 address may come with or without its brackets.
std::string_view WithoutBrackets(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

// An IPv6 address has colons; an IPv4 one ends in a number, which no
// registrable name does.
bool IsAddress(std::string_view host) {
  if (host.find(':') != std::string_view::npos) return true;
  std::string_view last = host.substr(host.rfind('.') + 1);
  return !last.empty() && std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; });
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
