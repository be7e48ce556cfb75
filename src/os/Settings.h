// Every setting the run takes from its environment, read in one place
// (ReadSettings) and handed down to whoever needs it; each is held here
// alone.
#pragma once

#include <string>
#include <vector>

#include "os/Environment.h"

namespace webcrate::os {

// The variable that names the browser, for messages about it.
inline constexpr const char* kBrowserVariable = "WEBCRATE_BROWSER";

struct Settings {
  std::string browser;      // WEBCRATE_BROWSER: a Chromium-family browser; "" for none
  std::string cookie_file;  // WEBCRATE_COOKIES: read before anything is fetched; "" for none
  // The reader's languages, most wanted first, from LANGUAGE, LC_ALL,
  // LC_MESSAGES and LANG (see Locale.h).
  std::vector<std::string> languages;
  // CURL_CA_BUNDLE, else SSL_CERT_FILE, as the curl tool reads them: a
  // bundle trusted in addition to the system's certificates; "" for none.
  std::string extra_ca_bundle;
  std::string temporary_folder;  // TMPDIR; "" when unset
  // The proxies libcurl takes from the environment, as they are set:
  // http_proxy, https_proxy, HTTPS_PROXY, all_proxy, ALL_PROXY (it reads
  // no HTTP_PROXY); unset and empty ones left out.
  std::vector<std::string> proxies;
  // The whole environment, for a child that is given a chosen few of it.
  std::vector<std::string> environment;
};

Settings ReadSettings(const Environment& environment);

}  // namespace webcrate::os
