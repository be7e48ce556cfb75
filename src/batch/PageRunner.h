// Where the pages of a run are captured and written: many at once, each
// ending in an outcome. One kind serves every page from one fetcher in
// this thread; the other loads each in a browser.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "batch/PageJob.h"

namespace webcrate::batch {

class PageRunner {
 public:
  virtual ~PageRunner() = default;
  // Starts `job`; it ends in an outcome Wait returns.
  virtual void Begin(PageJob job) = 0;
  // Works for at most `at_most`, returning the pages that ended meanwhile.
  virtual std::vector<PageOutcome> Wait(std::chrono::milliseconds at_most) = 0;
  virtual size_t Running() const = 0;
  // The addresses of the pages running, for a person watching.
  virtual std::vector<std::string> InFlight() const = 0;
};

}  // namespace webcrate::batch
