// A cookie handed to the browser and read back from it keeps what decides
// where it goes; the browser's identity loses its headless tells.
#include "capture/browser/CookieBridge.h"

#include <gtest/gtest.h>

#include "capture/browser/BrowserIdentity.h"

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

TEST(CookieBridge, TheBrowsersCookiesBecomeNetscapeLines) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"name":"a","value":"1","domain":"127.0.0.1","path":"/","expires":-1,"httpOnly":true,
           "secure":false,"session":true})",
       "#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t0\ta\t1"},
      {R"({"name":"b","value":"2","domain":".Example.org","path":"/x","expires":1900000000.7,
           "httpOnly":false,"secure":true,"session":false,"sameSite":"Lax"})",
       ".example.org\tTRUE\t/x\tTRUE\t1900000000\tb\t2"},
  };
  for (const auto& [cookie, line] : cases) {
    EXPECT_EQ(fetch::NetscapeLine(CookieFromBrowser(Json::parse(cookie))), line);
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
