// Which hosts a cookie's domain lets it go to: its own, and for a domain
// cookie its subdomains at a dot boundary; addresses only exactly.
#include "capture/fetch/CookieDomain.h"

#include <gtest/gtest.h>

namespace webcrate::fetch {
namespace {

struct Case {
  const char* host;
  const char* domain;
  bool host_only;
  bool matches;
};

class DomainMatch : public testing::TestWithParam<Case> {};

TEST_P(DomainMatch, AsTheTableSays) {
  Cookie cookie;
  cookie.domain = GetParam().domain;
  cookie.host_only = GetParam().host_only;
  EXPECT_EQ(DomainMatches(GetParam().host, cookie), GetParam().matches)
      << GetParam().host << " and " << (GetParam().host_only ? "" : ".") << GetParam().domain;
}

INSTANTIATE_TEST_SUITE_P(Hosts, DomainMatch,
                         testing::Values(Case{"example.org", "example.org", true, true},
                                         Case{"Example.ORG", "example.org", true, true},
                                         Case{"www.example.org", "example.org", true, false},
                                         Case{"www.example.org", "example.org", false, true},
                                         Case{"a.b.example.org", "example.org", false, true},
                                         Case{"badexample.org", "example.org", false, false},
                                         Case{"example.org", "www.example.org", false, false},
                                         Case{"org", "example.org", false, false},
                                         Case{"127.0.0.1", "127.0.0.1", true, true},
                                         Case{"127.0.0.1", "0.0.1", false, false},
                                         Case{"127.0.0.2", "127.0.0.1", true, false},
                                         Case{"[::1]", "[::1]", true, true},
                                         Case{"[::1]", "::1", true, true},
                                         Case{"[2001:db8::1]", "db8::1", false, false}));

}  // namespace
}  // namespace webcrate::fetch
