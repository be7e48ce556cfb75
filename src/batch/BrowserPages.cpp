#include "batch/BrowserPages.h"

#include <algorithm>
#include <utility>

#include "batch/ArchiveFile.h"
#include "batch/Outcomes.h"
#include "capture/Assembly.h"
#include "capture/Capture.h"
#include "capture/fetch/Fetcher.h"

namespace webcrate::batch {

BrowserPages::BrowserPages(const capture::CaptureOptions& options, std::string destination,
                           os::SignalWatcher* signals, size_t workers)
    : options_(options), destination_(std::move(destination)), signals_(signals), cookies_(options.fetch.cookies) {
  for (size_t i = 0; i < std::max<size_t>(workers, 1); ++i) workers_.emplace_back([this] { Work(); });
}

BrowserPages::~BrowserPages() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    waiting_.clear();
  }
  changed_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void BrowserPages::Begin(PageJob job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_.push_back(std::move(job));
    ++running_;
  }
  changed_.notify_all();
}

size_t BrowserPages::Running() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_;
}

std::vector<std::string> BrowserPages::InFlight() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return in_flight_;
}

std::vector<PageOutcome> BrowserPages::Wait(std::chrono::milliseconds at_most) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, at_most, [this] { return !ended_.empty(); });
  std::vector<PageOutcome> ended = std::exchange(ended_, {});
  running_ -= ended.size();
  return ended;
}

void BrowserPages::Work() {
  while (true) {
    PageJob job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
      if (stopping_) return;
      job = std::move(waiting_.front());
      waiting_.pop_front();
      in_flight_.push_back(job.address);
    }
    PageOutcome outcome = Capture(job);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (auto at = std::find(in_flight_.begin(), in_flight_.end(), job.address); at != in_flight_.end())
        in_flight_.erase(at);
      ended_.push_back(std::move(outcome));
    }
    changed_.notify_all();
  }
}

PageOutcome BrowserPages::Capture(const PageJob& job) {
  PageOutcome outcome = OutcomeOf(job);
  Record(outcome, std::chrono::steady_clock::now(), [&] {
    capture::CaptureOptions options = options_;
    options.fetch.cookies = cookies_.Snapshot();
    const std::vector<fetch::Cookie> before = options.fetch.cookies;
    fetch::Fetcher fetcher(options.fetch, options.settings);
    std::vector<std::unique_ptr<capture::Resource>> resources =
        capture::CaptureInBrowser(job.root, options, signals_, fetcher);
    cookies_.Merge(before, fetcher.Cookies());
    std::string archived = capture::FinalAddress(resources);
    capture::CapturedPage captured = capture::Assemble(resources, options.fetch.max_total_bytes);
    resources.clear();
    return std::pair(WriteArchive(std::move(captured), destination_, job.title, signals_), std::move(archived));
  });
  return outcome;
}

}  // namespace webcrate::batch
