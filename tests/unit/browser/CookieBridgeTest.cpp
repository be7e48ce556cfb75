// A cookie handed to the browser and read back from it keeps what decides
// where it goes; the browser's identity loses its headless tells.
#include "capture/browser/identity/CookieBridge.h"

#include <gtest/gtest.h>

#include "capture/browser/identity/BrowserIdentity.h"

namespace webcrate::browser {
namespace {

TEST(CookieBridge, HostOnlyCookiesGoByAddressDomainCookiesByDomain) {
  fetch::Cookie host{"sid", "v", "example.org", true, "/app", true, true, 1900000000, "Strict"};
  Json described = CookieForBrowser(host);
  EXPECT_EQ(described["url"], "https://example.org/app");
  EXPECT_FALSE(described.contains("domain"));
  EXPECT_EQ(described["httpOnly"], true);
  EXPECT_EQ(described["expires"], 1900000000.0);
  EXPECT_EQ(described["sameSite"], "Strict");

  fetch::Cookie domain{"a", "b", "example.org", false, "/", false, false, 0, ""};
  described = CookieForBrowser(domain);
  EXPECT_EQ(described["domain"], ".example.org");
  EXPECT_FALSE(described.contains("url"));
  EXPECT_FALSE(described.contains("expires"));  // a session cookie
  EXPECT_FALSE(described.contains("sameSite"));
}

TEST(CookieBridge, TheBrowsersCookiesKeepWhatDecidesWhereTheyGo) {
  const std::pair<const char*, fetch::Cookie> cases[] = {
      {R"({"name":"a","value":"1","domain":"127.0.0.1","path":"/","expires":-1,"httpOnly":true,
           "secure":false,"session":true})",
       {"a", "1", "127.0.0.1", true, "/", false, true, 0, ""}},
      {R"({"name":"b","value":"2","domain":".Example.org","path":"/x","expires":1900000000.7,
           "httpOnly":false,"secure":true,"session":false,"sameSite":"Lax"})",
       {"b", "2", "example.org", false, "/x", true, false, 1900000000, "Lax"}},
  };
  for (const auto& [cookie, expected] : cases) {
    EXPECT_EQ(CookieFromBrowser(Json::parse(cookie)), expected) << cookie;
  }
}

TEST(CookieBridge, TakesWhatSaysWhoTheBrowserIsAndTheCookieHeader) {
  fetch::Request request;
  TakeBrowserHeaders(Json{{"Accept", "*/*"},
                          {"Cookie", "a=1; b=2"},
                          {"User-Agent", "UA"},
                          {"Accept-Language", "de-DE,de;q=0.9"},
                          {"sec-ch-ua", "\"Chromium\";v=\"1\""},
                          {"Referer", "http://x/"},
                          {"X-Bad", "a\r\nInjected: 1"}},
                     request);
  EXPECT_EQ(request.cookie_header, "a=1; b=2");
  EXPECT_EQ(request.headers,
            (std::vector<std::string>{"Accept-Language: de-DE,de;q=0.9", "User-Agent: UA",
                                      "sec-ch-ua: \"Chromium\";v=\"1\""}));
  fetch::Request without;
  TakeBrowserHeaders(Json::object(), without);
  EXPECT_EQ(without.cookie_header, "");  // the browser sends none, so neither does the fetcher
}

TEST(BrowserIdentity, HeadlessReadAsChrome) {
  EXPECT_EQ(WithoutHeadless("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
                            "HeadlessChrome/156.0.0.0 Safari/537.36"),
            "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/156.0.0.0 Safari/537.36");
}

}  // namespace
}  // namespace webcrate::browser
