// What libcurl's jar is given of a file's cookies: all that it could ever
// send, in their order, and a later cookie of the same name, domain and
// path in the place of the earlier one.
#include "capture/fetch/SendableCookies.h"

#include <gtest/gtest.h>

namespace webcrate::fetch {
namespace {

Cookie Named(std::string name, std::string value = "v", std::string path = "/", bool secure = false,
             bool host_only = true) {
  Cookie cookie;
  cookie.name = std::move(name);
  cookie.value = std::move(value);
  cookie.domain = "example.org";
  cookie.path = std::move(path);
  cookie.secure = secure;
  cookie.host_only = host_only;
  return cookie;
}

std::string NamesAndValues(const std::vector<Cookie>& cookies) {
  std::string text;
  for (const Cookie& c : cookies) text += c.name + "=" + c.value + " ";
  return text;
}

TEST(SendableCookies, LaterCookieOfTheSameIdentityTakesTheEarliersPlace) {
  std::vector<Cookie> given = {Named("a", "1"), Named("b", "2", "/p/"), Named("A", "3"), Named("b", "4", "/P"),
                               Named("a", "5", "/", false, false), Named("c", "6", "/q")};
  EXPECT_EQ(NamesAndValues(SendableCookies(given)), "A=3 b=4 a=5 c=6 ");
}

TEST(SendableCookies, OnlyTheFirst150ThatGoWithTheSameRequests) {
  std::vector<Cookie> given;
  for (int i = 0; i < 160; ++i) given.push_back(Named("n" + std::to_string(i)));
  given.push_back(Named("secure", "v", "/", true));
  given.push_back(Named("deeper", "v", "/p"));
  given.push_back(Named("domain", "v", "/", false, false));
  std::vector<Cookie> kept = SendableCookies(given);
  ASSERT_EQ(kept.size(), 153u);
  EXPECT_EQ(kept[149].name, "n149");
  EXPECT_EQ(NamesAndValues({kept.begin() + 150, kept.end()}), "secure=v deeper=v domain=v ");
}

}  // namespace
}  // namespace webcrate::fetch
