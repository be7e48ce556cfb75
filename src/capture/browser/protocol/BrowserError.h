// What went wrong with the browser itself: it cannot be started, stopped
// answering, or ended. The capture turns it into a numbered failure that
// names the setting the browser came from.
#pragma once

#include <stdexcept>
#include <string>

namespace webcrate::browser {

class BrowserError : public std::runtime_error {
 public:
  explicit BrowserError(const std::string& what) : std::runtime_error(what) {}
};

// The page's renderer crashed or was killed: the page, not the browser,
// is what could not be captured. Not a BrowserError, so that no step that
// passes over a browser that is slow to answer passes over this too.
// `how` is e.g. "out of memory".
class PageCrashed : public std::runtime_error {
 public:
  explicit PageCrashed(const std::string& how)
      : std::runtime_error("the page crashed the browser (" + how + ")"), how_(how) {}
  const std::string& How() const { return how_; }

 private:
  std::string how_;
};

}  // namespace webcrate::browser
