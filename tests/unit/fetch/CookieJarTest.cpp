// Which cookies go with a request, and which answers may set them, decided
// as a browser decides: domain, path, Secure, expiry and SameSite, sites by
// the Public Suffix List.
#include "capture/fetch/CookieJar.h"

#include <gtest/gtest.h>

#include <string>

namespace webcrate::fetch {
namespace {

constexpr int64_t kNow = 1'800'000'000;

url::Url U(const char* text) { return *url::Url::Parse(text); }

Cookie Make(const char* name, const char* domain, bool host_only, const char* path, bool secure,
            const char* same_site, int64_t expires = 0) {
  return Cookie{name, "v", domain, host_only, path, secure, false, expires, same_site};
}

Cookie Named(std::string name, std::string value, std::string host) {
  Cookie cookie;
  cookie.name = std::move(name);
  cookie.value = std::move(value);
  cookie.domain = std::move(host);
  return cookie;
}

CookieSite ForPage(const char* page) { return CookieSite{false, U(page)}; }
const CookieSite kReader{true, std::nullopt};

class CookieJarTest : public ::testing::Test {
 protected:
  PublicSuffixList sites;
  CookieJar jar{sites};
};

TEST_F(CookieJarTest, EachKindOfCookieGoesWhereABrowserSendsIt) {
  jar.Add(Make("lax", "example.org", true, "/", false, "Lax"), kNow);
  jar.Add(Make("strict", "example.org", true, "/", false, "Strict"), kNow);
  jar.Add(Make("none", "example.org", true, "/", true, "None"), kNow);
  jar.Add(Make("unsaid", "example.org", true, "/", false, ""), kNow);
  jar.Add(Make("insecure_none", "example.org", true, "/", false, "None"), kNow);
  jar.Add(Make("domain", "example.org", false, "/", false, ""), kNow);
  jar.Add(Make("deep", "example.org", true, "/app", false, ""), kNow);
  jar.Add(Make("secure", "example.org", true, "/", true, ""), kNow);
  jar.Add(Make("gone", "example.org", true, "/", false, "", kNow - 1), kNow);
  const struct {
    const char* what;
    const char* url;
    CookieSite site;
    const char* header;
  } cases[] = {
      {"the reader's page", "https://example.org/app/x", kReader,
       "deep=v; lax=v; strict=v; none=v; unsaid=v; insecure_none=v; domain=v; secure=v"},
      {"a same-site subresource", "https://example.org/app", ForPage("https://www.example.org/"),
       "deep=v; lax=v; strict=v; none=v; unsaid=v; insecure_none=v; domain=v; secure=v"},
      {"a cross-site subresource", "https://example.org/app", ForPage("https://other.net/"), "none=v"},
      {"a subresource of another scheme", "https://example.org/", ForPage("http://example.org/"), "none=v"},
      {"a subdomain: only the domain cookie", "https://www.example.org/app", kReader, "domain=v"},
      {"plain http: no Secure cookie", "http://example.org/application", kReader,
       "lax=v; strict=v; unsaid=v; insecure_none=v; domain=v"},
      {"no page: cross-site", "https://example.org/", CookieSite{}, "none=v"},
      {"another host", "https://example.com/", kReader, ""},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(jar.HeaderFor(U(each.url), each.site, kNow), each.header) << each.what;
  }
}

TEST_F(CookieJarTest, SitesAreRegistrableDomainsAndAddressesStandAlone) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"https://a.example.co.uk/", "https://b.example.co.uk/", true},
      {"https://example.co.uk/", "https://other.co.uk/", false},  // co.uk is a public suffix
      {"https://alice.github.io/", "https://bob.github.io/", false},
      {"http://127.0.0.1:8000/", "http://127.0.0.1:9000/", true},  // ports do not make sites
      {"http://127.0.0.1/", "http://127.0.0.2/", false},
      {"http://app.site.localhost/", "http://api.site.localhost/", true},
      {"http://[::1]/", "http://[::1]:81/", true},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(jar.IsSameSite(U(each.a), ForPage(each.b)), each.same) << each.a << " " << each.b;
  }
}

TEST_F(CookieJarTest, SecureCookiesGoOverHttpOnlyToThisMachine) {
  for (const char* host : {"127.0.0.1", "127.0.0.2", "localhost", "app.site.localhost", "[::1]"}) {
    jar.Replace({Make("s", host[0] == '[' ? "[::1]" : host, true, "/", true, "")}, kNow);
    EXPECT_EQ(jar.HeaderFor(U((std::string("http://") + host + "/").c_str()), kReader, kNow), "s=v") << host;
  }
  jar.Replace({Make("s", "example.org", true, "/", true, "")}, kNow);
  EXPECT_EQ(jar.HeaderFor(U("http://example.org/"), kReader, kNow), "");
}

TEST_F(CookieJarTest, NoCookieIsHeldForAllOfAPublicSuffix) {
  jar.Replace({Make("uk", "co.uk", false, "/", false, ""), Make("local", "localhost", false, "/", false, ""),
               Make("site", "site.localhost", false, "/", false, ""), Make("host", "localhost", true, "/", false, "")},
              kNow);
  EXPECT_EQ(jar.HeaderFor(U("https://shop.co.uk/"), kReader, kNow), "");
  EXPECT_EQ(jar.HeaderFor(U("http://app.site.localhost/"), kReader, kNow), "site=v");
  EXPECT_EQ(jar.HeaderFor(U("http://localhost/"), kReader, kNow), "host=v");
}

TEST_F(CookieJarTest, HoldsABrowsersNumberOfCookiesTheNewestWinning) {
  std::vector<Cookie> many;
  for (int i = 0; i < 200; ++i) many.push_back(Named("c" + std::to_string(i), "v", "a.example.org"));
  many.push_back(Named("c0", "again", "a.example.org"));  // replaces the first, in its place
  jar.Replace(many, kNow);
  std::vector<Cookie> held = jar.Cookies();
  ASSERT_EQ(held.size(), 180u);  // per site
  EXPECT_EQ(held.front().name, "c20");
  EXPECT_EQ(held.back().name, "c199");

  for (int i = 0; i < 30; ++i) jar.Add(Named("b" + std::to_string(i), "v", "b.example.org"), kNow);
  held = jar.Cookies();
  ASSERT_EQ(held.size(), 180u);  // a.example.org and b.example.org are one site
  EXPECT_EQ(held.back().name, "b29");

  many.clear();
  for (int i = 0; i < 4000; ++i) many.push_back(Named("c", "v", "s" + std::to_string(i) + ".org"));
  jar.Replace(many, kNow);
  held = jar.Cookies();
  ASSERT_EQ(held.size(), 3300u);  // in all
  EXPECT_EQ(held.front().domain, "s700.org");
}

TEST_F(CookieJarTest, AnswersSetWhatABrowserWouldKeep) {
  const std::string kLongest = "k=" + std::string(4095, 'x');  // a name and value of 4096 bytes
  const struct {
    const char* what;
    const char* url;
    CookieSite site;
    std::string set_cookie;
    std::string then_sent;  // to https://www.example.org/a/b, the reader's page
  } cases[] = {
      {"host-only, default path", "https://www.example.org/a/page", kReader, "k=1", "k=1"},
      {"a default path elsewhere", "https://www.example.org/x/page", kReader, "k=1", ""},
      {"a domain above the host", "https://shop.example.org/", kReader, "k=1; Domain=.Example.org; Path=/", "k=1"},
      {"a domain of another site", "https://www.example.org/", kReader, "k=1; Domain=example.com", ""},
      {"a public suffix as domain", "https://www.example.co.uk/", kReader, "k=1; Domain=co.uk", ""},
      {"Max-Age wins over Expires", "https://www.example.org/", kReader,
       "k=1; Path=/; Expires=Wed, 01 Jan 2020 00:00:00 GMT; Max-Age=60", "k=1"},
      {"expired", "https://www.example.org/", kReader, "k=1; Path=/; Expires=Wed, 01 Jan 2020 00:00:00 GMT", ""},
      {"Secure from plain http", "http://www.example.org/", kReader, "k=1; Path=/; Secure", ""},
      {"None without Secure", "https://www.example.org/", kReader, "k=1; Path=/; SameSite=None", ""},
      {"a cross-site answer setting Lax", "https://www.example.org/", ForPage("https://other.net/"),
       "k=1; Path=/; SameSite=Lax", ""},
      {"a cross-site answer setting None", "https://www.example.org/", ForPage("https://other.net/"),
       "k=1; Path=/; SameSite=None; Secure", "k=1"},
      {"__Host- with a domain", "https://www.example.org/", kReader, "__Host-k=1; Path=/; Domain=example.org", ""},
      {"__Host- as it must be", "https://www.example.org/", kReader, "__Host-k=1; Path=/; Secure", "__Host-k=1"},
      {"a control character", "https://www.example.org/", kReader, "k=1\x01; Path=/", ""},
      {"name and value of 4096 bytes", "https://www.example.org/", kReader, kLongest + "; Path=/", kLongest},
      {"name and value over 4096 bytes", "https://www.example.org/", kReader, kLongest + "x; Path=/", ""},
  };
  for (const auto& each : cases) {
    CookieJar fresh(sites);
    fresh.Store(U(each.url), each.site, each.set_cookie, kNow);
    EXPECT_EQ(fresh.HeaderFor(U("https://www.example.org/a/b"), kReader, kNow), each.then_sent) << each.what;
  }
}

TEST_F(CookieJarTest, ALaterAnswerReplacesOrDeletesTheSameCookie) {
  const url::Url page = U("https://example.org/");
  jar.Store(page, kReader, "a=1; Path=/", kNow);
  jar.Store(page, kReader, "b=1; Path=/", kNow);
  jar.Store(page, kReader, "a=2; Path=/", kNow);  // keeps its place: a is older than b
  EXPECT_EQ(jar.HeaderFor(page, kReader, kNow), "a=2; b=1");
  jar.Store(page, kReader, "a=; Path=/; Max-Age=0", kNow);
  EXPECT_EQ(jar.HeaderFor(page, kReader, kNow), "b=1");
  jar.Store(page, kReader, "b=9; Path=/; Max-Age=10", kNow);
  EXPECT_EQ(jar.HeaderFor(page, kReader, kNow + 11), "");
}

}  // namespace
}  // namespace webcrate::fetch
