#include "capture/fetch/Site.h"

#include <libpsl.h>

#include <new>

#include "capture/url/IpAddress.h"

namespace webcrate::fetch {

PublicSuffixList::PublicSuffixList() : list_(psl_latest(nullptr)) {
  if (!list_) throw std::bad_alloc();
}

PublicSuffixList::~PublicSuffixList() { psl_free(list_); }

std::string PublicSuffixList::SiteHost(std::string_view host) const {
  if (IsAddress(host)) return std::string(host);
  const std::string name(host);
  const char* registrable = psl_registrable_domain(list_, name.c_str());
  return registrable ? std::string(registrable) : name;
}

bool PublicSuffixList::IsPublicSuffix(std::string_view domain) const {
  // With the implicit "*" rule, as browsers read it: a name of one label,
  // localhost among them, is a suffix too.
  return psl_is_public_suffix2(list_, std::string(domain).c_str(), PSL_TYPE_ANY) != 0;
}

// An IPv6 address has colons, with or without its brackets; an IPv4 one
// ends in a number, which no registrable name does.
bool IsAddress(std::string_view host) {
  return host.find(':') != std::string_view::npos || url::EndsInANumber(host);
}

bool SameSite(const PublicSuffixList& list, const url::Url& a, const url::Url& b) {
  if (a.Scheme() != b.Scheme() || !a.Host() || !b.Host()) return false;
  return list.SiteHost(*a.Host()) == list.SiteHost(*b.Host());
}

}  // namespace webcrate::fetch
