// Sites as a browser tells them apart for cookies: a scheme and a
// registrable domain, the latter read from the Public Suffix List.
#pragma once

#include <string>
#include <string_view>

#include "capture/url/Url.h"

struct psl_ctx_st;

namespace webcrate::fetch {

// The Public Suffix List: libpsl's own copy, or the system's when that is
// newer (Debian's publicsuffix package).
class PublicSuffixList {
 public:
  PublicSuffixList();
  ~PublicSuffixList();
  PublicSuffixList(const PublicSuffixList&) = delete;
  PublicSuffixList& operator=(const PublicSuffixList&) = delete;

  // The registrable domain of `host` (a URL's serialized host), or the host
  // itself where it has none: an address, a public suffix, localhost.
  std::string SiteHost(std::string_view host) const;
  // Whether `domain` is a public suffix such as "co.uk", "github.io" or a
  // name of one label like "localhost", on which no site may set a cookie
  // for all below it.
  bool IsPublicSuffix(std::string_view domain) const;

 private:
  psl_ctx_st* list_;
};

// An IPv4 or IPv6 address rather than a name: cookies go to it only by
// exact match.
bool IsAddress(std::string_view host);

// Schemeful same-site: the same scheme and the same site host.
bool SameSite(const PublicSuffixList& list, const url::Url& a, const url::Url& b);

}  // namespace webcrate::fetch
