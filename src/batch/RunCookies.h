// The cookie jar of a run whose pages each load in a browser of their own:
// each page starts with the jar as it stands and, when it ends, what the
// page changed (a session renewed, a cookie set or deleted) goes back, so
// the next page sends what one browser profile would.
#pragma once

#include <mutex>
#include <vector>

#include "capture/fetch/Cookie.h"

namespace webcrate::batch {

class RunCookies {
 public:
  explicit RunCookies(std::vector<fetch::Cookie> cookies) : cookies_(std::move(cookies)) {}
  std::vector<fetch::Cookie> Snapshot() const;
  // A page started with `before` and ended with `after`: what it set or
  // changed replaces the run's, what it deleted goes. Cookies other pages
  // changed meanwhile and this one left alone stay as they are.
  void Merge(const std::vector<fetch::Cookie>& before, const std::vector<fetch::Cookie>& after);

 private:
  mutable std::mutex mutex_;
  std::vector<fetch::Cookie> cookies_;
};

}  // namespace webcrate::batch
