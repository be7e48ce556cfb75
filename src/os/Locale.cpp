#include "os/Locale.h"

#include <algorithm>

namespace webcrate::os {
namespace {

// "de_DE.UTF-8@euro" -> "de-DE"; "" for what names no language.
std::string LanguageTag(std::string locale) {
  locale = locale.substr(0, locale.find_first_of(".@"));
  if (locale.empty() || locale == "C" || locale == "POSIX") return "";
  std::string tag;
  for (char c : locale) {
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letter && c != '_' && c != '-') return "";
    tag += c == '_' ? '-' : c;
  }
  return tag;
}

void AddOnce(const std::string& tag, std::vector<std::string>& out) {
  if (tag.empty()) return;
  if (std::find(out.begin(), out.end(), tag) == out.end()) out.push_back(tag);
}

}  // namespace

std::vector<std::string> PreferredLanguages(const LocaleSettings& locale) {
  // As gettext reads them: the first set of LC_ALL, LC_MESSAGES and LANG
  // is the locale, and LANGUAGE, a list, wins over it unless it is C.
  std::string chosen = !locale.lc_all.empty() ? locale.lc_all
                       : !locale.lc_messages.empty() ? locale.lc_messages
                                                      : locale.lang;
  std::vector<std::string> tags;
  std::string list = locale.language.empty() ? chosen : locale.language;
  if (!chosen.empty() && LanguageTag(chosen).empty()) list = "en_US";
  for (size_t start = 0; start <= list.size();) {
    size_t colon = std::min(list.find(':', start), list.size());
    tags.push_back(LanguageTag(list.substr(start, colon - start)));
    start = colon + 1;
  }
  std::vector<std::string> languages;
  for (const std::string& tag : tags) {
    AddOnce(tag, languages);
    // A regional tag is followed by its language alone, as browsers offer it.
    if (size_t dash = tag.find('-'); dash != std::string::npos) AddOnce(tag.substr(0, dash), languages);
  }
  if (languages.empty()) languages = {"en-US", "en"};
  return languages;
}

}  // namespace webcrate::os
