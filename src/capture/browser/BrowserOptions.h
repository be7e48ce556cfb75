// Which browser builds the page, and who cleans up after it should the run
// be interrupted. An empty executable means no browser: the page is
// fetched and archived as the server sent it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "capture/fetch/Cookie.h"

namespace webcrate::browser {

// What a running browser leaves on the system: its process group and its
// profile folder. Told of both for as long as they exist, so that a run
// ended by a signal can kill the one and remove the other.
class Leftovers {
 public:
  virtual ~Leftovers() = default;
  virtual void AddFolder(const std::string& path) = 0;
  virtual void AddProcessGroup(pid_t group) = 0;
  virtual void ForgetFolder(const std::string& path) = 0;
  virtual void ForgetProcessGroup(pid_t group) = 0;
};

struct BrowserOptions {
  std::string executable;  // a Chromium-family browser; "" for none
  // Where the setting came from, for messages (e.g. an environment
  // variable's name).
  std::string named_by;
  Leftovers* leftovers = nullptr;  // may be null
  // The reader's languages, most wanted first: navigator.languages.
  std::vector<std::string> languages;
  // Put into the browser's jar before the page is loaded.
  std::vector<fetch::Cookie> cookies;
};

}  // namespace webcrate::browser
