// Which browser builds the page, and who cleans up after it should the run
// be interrupted. An empty executable means no browser: the page is
// fetched and archived as the server sent it.
#pragma once

#include <string>
#include <vector>

namespace webcrate::browser {

class Leftovers;  // Leftovers.h

struct BrowserOptions {
  std::string executable;  // a Chromium-family browser; "" for none
  // Where the setting came from, for messages (e.g. an environment
  // variable's name).
  std::string named_by;
  Leftovers* leftovers = nullptr;  // may be null
  // The reader's languages, most wanted first: navigator.languages.
  std::vector<std::string> languages;
};

}  // namespace webcrate::browser
