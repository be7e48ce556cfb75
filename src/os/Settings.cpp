#include "os/Settings.h"

#include "os/Locale.h"

namespace webcrate::os {
namespace {

std::string ExtraCaBundle(const Environment& environment) {
  for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
    if (std::string value = environment.Get(name); !value.empty()) return value;
  }
  return "";
}

std::vector<std::string> Proxies(const Environment& environment) {
  std::vector<std::string> proxies;
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    if (std::string value = environment.Get(name); !value.empty()) proxies.push_back(value);
  }
  return proxies;
}

}  // namespace

Settings ReadSettings(const Environment& environment) {
  Settings settings;
  settings.browser = environment.Get(kBrowserVariable);
  settings.cookie_file = environment.Get("WEBCRATE_COOKIES");
  settings.languages = PreferredLanguages({environment.Get("LANGUAGE"), environment.Get("LC_ALL"),
                                           environment.Get("LC_MESSAGES"), environment.Get("LANG")});
  settings.extra_ca_bundle = ExtraCaBundle(environment);
  settings.temporary_folder = environment.Get("TMPDIR");
  settings.proxies = Proxies(environment);
  settings.environment = environment.Entries();
  return settings;
}

}  // namespace webcrate::os
