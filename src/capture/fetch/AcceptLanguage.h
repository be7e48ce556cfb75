// The reader's languages, from the locale the run has, as a browser sends
// them: "de_DE.UTF-8" is de-DE, then de. No locale, or C / POSIX, is en-US.
#pragma once

#include <string>
#include <vector>

namespace webcrate::fetch {

struct LocaleSettings {
  std::string language;     // LANGUAGE: a colon-separated list, or ""
  std::string lc_all;       // LC_ALL
  std::string lc_messages;  // LC_MESSAGES
  std::string lang;         // LANG
};

// The language tags, most wanted first (navigator.languages).
std::vector<std::string> PreferredLanguages(const LocaleSettings& locale);

// The Accept-Language value for `languages`: the first as it is, the rest
// weighted 0.9, 0.8, ... down to 0.1, as Chromium writes it.
std::string AcceptLanguageHeader(const std::vector<std::string>& languages);

}  // namespace webcrate::fetch
