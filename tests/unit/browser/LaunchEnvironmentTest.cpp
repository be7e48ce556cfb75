#include "capture/browser/process/LaunchArguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace webcrate::browser {
namespace {

TEST(LaunchEnvironment, GivesTheBrowserItsFoldersAndOnlyTheCallersLookAndFeel) {
  const std::vector<std::string> caller = {"HOME=/root",
                          "TMPDIR=/var/tmp",
                          "XDG_CONFIG_HOME=/root/.config",
                          "PATH=/usr/bin:/bin",
                          "LANG=de_DE.UTF-8",
                          "LC_ALL=de_DE.UTF-8",
                          "LC_TIME=en_GB.UTF-8",
                          "LANGUAGE=de:en",
                          "TZ=Europe/Berlin",
                          "FONTCONFIG_FILE=/etc/fonts/reader.conf",
                          "FONTCONFIG_PATH=/etc/fonts",
                          "WEBCRATE_TEST_SECRET=s3cret",
                          "API_TOKEN=t0ken",
                          "https_proxy=http://proxy:3128",
                          "ALL_PROXY=socks5://proxy:1080",
                          "no_proxy=localhost",
                          "SSL_CERT_FILE=/etc/extra.pem",
                          "CURL_CA_BUNDLE=/etc/extra.pem",
                          "DISPLAY=:0",
                          "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/0/bus",
                          "LD_PRELOAD=/tmp/hook.so",
                          "PATHS=not PATH"};
  const std::vector<std::string> expected = {
      "HOME=/tmp/p",
      "TMPDIR=/tmp/p",
      "XDG_CONFIG_HOME=/tmp/p/.config",
      "XDG_CACHE_HOME=/tmp/p/.cache",
      "XDG_DATA_HOME=/tmp/p/.local/share",
      "PATH=/usr/bin:/bin",
      "LANG=de_DE.UTF-8",
      "LC_ALL=de_DE.UTF-8",
      "LC_TIME=en_GB.UTF-8",
      "LANGUAGE=de:en",
      "TZ=Europe/Berlin",
      "FONTCONFIG_FILE=/etc/fonts/reader.conf",
      "FONTCONFIG_PATH=/etc/fonts",
  };
  EXPECT_EQ(LaunchEnvironment("/tmp/p", caller), expected);
}

TEST(LaunchEnvironment, AnEmptyCallerGivesTheFoldersAlone) {
  EXPECT_EQ(LaunchEnvironment("/f", {}),
            (std::vector<std::string>{"HOME=/f", "TMPDIR=/f", "XDG_CONFIG_HOME=/f/.config", "XDG_CACHE_HOME=/f/.cache",
                                      "XDG_DATA_HOME=/f/.local/share"}));
}

}  // namespace
}  // namespace webcrate::browser
