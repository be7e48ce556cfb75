// Pages captured as their servers send them, all from one shared fetcher
// in this one thread: each page is a crawl stepped along as the responses
// to its own transfers arrive.
#pragma once

#include <chrono>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Failure.h"
#include "batch/PageRunner.h"
#include "batch/SharedTransfers.h"
#include "capture/CaptureOptions.h"
#include "capture/Crawl.h"
#include "os/SignalWatcher.h"

namespace webcrate::batch {

class PlainPages : public PageRunner {
 public:
  // `options` has the run's settings read in (capture::WithSettingsRead).
  PlainPages(const capture::CaptureOptions& options, std::string destination, os::SignalWatcher* signals);
  ~PlainPages() override;

  void Begin(PageJob job) override;
  std::vector<PageOutcome> Wait(std::chrono::milliseconds at_most) override;
  size_t Running() const override { return pages_.size(); }
  std::vector<std::string> InFlight() const override;

 private:
  struct Page;
  class Route;
  void Deliver(fetch::Response response);
  PageOutcome End(Page& page);

  const capture::CaptureOptions& options_;
  std::string destination_;
  os::SignalWatcher* signals_;
  SharedTransfers shared_;
  std::list<Page> pages_;
  std::map<uint64_t, Page*> owner_;  // by transfer
};

}  // namespace webcrate::batch
