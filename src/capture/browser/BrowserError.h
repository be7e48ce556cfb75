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

}  // namespace webcrate::browser
