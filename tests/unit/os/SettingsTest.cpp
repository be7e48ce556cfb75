#include "os/Settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace webcrate::os {
namespace {

TEST(Settings, EachReadFromItsVariables) {
  const std::vector<std::string> entries = {
      "WEBCRATE_BROWSER=/usr/bin/chromium", "WEBCRATE_COOKIES=/home/r/cookies.txt", "LANG=de_DE.UTF-8",
      "SSL_CERT_FILE=/etc/second.pem",      "CURL_CA_BUNDLE=/etc/first.pem",        "TMPDIR=/var/tmp",
      "https_proxy=http://proxy:3128",      "HTTP_PROXY=http://ignored:1",          "ALL_PROXY=socks5://s:1080",
      "http_proxy=",
  };
  const Settings settings = ReadSettings(Environment(entries));
  EXPECT_EQ(settings.browser, "/usr/bin/chromium");
  EXPECT_EQ(settings.cookie_file, "/home/r/cookies.txt");
  EXPECT_EQ(settings.languages, (std::vector<std::string>{"de-DE", "de"}));
  EXPECT_EQ(settings.extra_ca_bundle, "/etc/first.pem");
  EXPECT_EQ(settings.temporary_folder, "/var/tmp");
  EXPECT_EQ(settings.proxies, (std::vector<std::string>{"http://proxy:3128", "socks5://s:1080"}));
  EXPECT_EQ(settings.environment, entries);
}

TEST(Settings, UnsetOnesAreEmpty) {
  const Settings settings = ReadSettings(Environment({"PATH=/bin", "WEBCRATE_BROWSERX=/no"}));
  EXPECT_EQ(settings.browser, "");
  EXPECT_EQ(settings.cookie_file, "");
  EXPECT_EQ(settings.languages, (std::vector<std::string>{"en-US", "en"}));
  EXPECT_EQ(settings.extra_ca_bundle, "");
  EXPECT_EQ(settings.temporary_folder, "");
  EXPECT_TRUE(settings.proxies.empty());
}

TEST(Settings, TheBundleFallsBackToSslCertFile) {
  EXPECT_EQ(ReadSettings(Environment({"CURL_CA_BUNDLE=", "SSL_CERT_FILE=/etc/s.pem"})).extra_ca_bundle, "/etc/s.pem");
}

TEST(Environment, TheFirstOfARepeatedNameWinsAsInGetenv) {
  const Environment environment({"A=1", "AB=2", "A=3", "B"});
  EXPECT_EQ(environment.Get("A"), "1");
  EXPECT_EQ(environment.Get("AB"), "2");
  EXPECT_EQ(environment.Get("B"), "");
}

}  // namespace
}  // namespace webcrate::os
