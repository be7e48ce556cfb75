// Whether a cookie can go to a host, by its domain alone (path, Secure and
// expiry aside), as RFC 6265bis domain-matches them.
#pragma once

#include <string_view>

#include "capture/fetch/Cookie.h"

namespace webcrate::fetch {

// `host` as a URL serializes it ("example.org", "127.0.0.1", "[::1]"). A
// host-only cookie goes to its host alone; a domain cookie also to its
// subdomains, at a dot; an address matches only itself.
bool DomainMatches(std::string_view host, const Cookie& cookie);

}  // namespace webcrate::fetch
