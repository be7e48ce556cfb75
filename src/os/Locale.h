// The reader's languages, from the locale the run has, as a browser sends
// them: "de_DE.UTF-8" is de-DE, then de. No locale, or C / POSIX, is en-US.
#pragma once

#include <string>
#include <vector>

namespace webcrate::os {

struct LocaleSettings {
  std::string language;     // LANGUAGE: a colon-separated list, or ""
  std::string lc_all;       // LC_ALL
  std::string lc_messages;  // LC_MESSAGES
  std::string lang;         // LANG
};

// The language tags, most wanted first (navigator.languages).
std::vector<std::string> PreferredLanguages(const LocaleSettings& locale);

}  // namespace webcrate::os
