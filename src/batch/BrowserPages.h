// Pages loaded in the browser the settings name, several at once, each in
// a browser of its own on a thread of its own: a page that crashes or
// hangs its browser ends that page only. The run's cookie jar is shared.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "batch/PageRunner.h"
#include "batch/RunCookies.h"
#include "capture/CaptureOptions.h"
#include "os/SignalWatcher.h"

namespace webcrate::batch {

class BrowserPages : public PageRunner {
 public:
  // `options` has the run's settings read in; `workers` pages run at once.
  BrowserPages(const capture::CaptureOptions& options, std::string destination, os::SignalWatcher* signals,
               size_t workers);
  // Waits for the pages running to end.
  ~BrowserPages() override;

  void Begin(PageJob job) override;
  std::vector<PageOutcome> Wait(std::chrono::milliseconds at_most) override;
  size_t Running() const override;
  std::vector<std::string> InFlight() const override;

 private:
  void Work();
  PageOutcome Capture(const PageJob& job);

  const capture::CaptureOptions& options_;
  std::string destination_;
  os::SignalWatcher* signals_;
  RunCookies cookies_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<PageJob> waiting_;
  std::vector<std::string> in_flight_;
  std::vector<PageOutcome> ended_;
  size_t running_ = 0;  // begun and not yet returned by Wait
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace webcrate::batch
