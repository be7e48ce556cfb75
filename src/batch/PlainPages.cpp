/*
 * Runs many page crawls side by side in one thread over one shared fetcher. Begin opens a crawl
 * whose transfers pass through a Route, which notes in owner_ the page they belong to. Wait hands
 * arrived responses to their crawls, steps the crawls that have not failed, and closes the done
 * and the failed ones through End, which writes the archive. A Failure is stored with its page, so
 * it ends that page and the others go on.
 */
#include "batch/PlainPages.h"

#include <algorithm>
#include <utility>

#include "batch/ArchiveFile.h"
#include "batch/Outcomes.h"
#include "capture/Assembly.h"

namespace webcrate::batch {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

// A crawl's transfers go to the shared fetcher; their ids are noted as its page's.
class PlainPages::Route : public fetch::Transfers {
 public:
  Route(PlainPages& pages, Page& page) : pages_(pages), page_(page) {}
  uint64_t Start(const fetch::Request& request) override {
    uint64_t id = pages_.shared_.Start(request);
    // Noting the owner after Start is early enough: responses are handed out by Wait, not from
    // inside Start.
    pages_.owner_[id] = &page_;
    return id;
  }
  std::optional<fetch::Arrival> Arrived(uint64_t id) const override { return pages_.shared_.Arrived(id); }

 private:
  PlainPages& pages_;
  Page& page_;
};

struct PlainPages::Page {
  PageJob job;
  Clock::time_point began = Clock::now();
  std::unique_ptr<Route> route;
  // Declared after route and so destroyed before it: the crawl was given a reference to the route.
  std::unique_ptr<capture::Crawl> crawl;
  std::optional<Failure> failure;
  size_t held_bytes = 0;  // of bodies counted against the fetcher's bound
};

PlainPages::PlainPages(const capture::CaptureOptions& options, std::string destination, os::SignalWatcher* signals)
    : options_(options),
      destination_(std::move(destination)),
      signals_(signals),
      shared_(options.fetch, options.settings) {}

PlainPages::~PlainPages() = default;

void PlainPages::Begin(PageJob job) {
  // A std::list leaves its elements in place, so the Page pointers in owner_ and the reference in
  // Route hold while other pages come and go.
  Page& page = pages_.emplace_back();
  page.job = std::move(job);
  page.route = std::make_unique<Route>(*this, page);
  page.crawl = std::make_unique<capture::Crawl>(options_, *page.route);
  try {
    page.crawl->Begin(page.job.root);
  } catch (const Failure& failure) {
    // Not reported here: the next Wait finds the failure and ends the page.
    page.failure = failure;
  }
}

std::vector<std::string> PlainPages::InFlight() const {
  std::vector<std::string> addresses;
  for (const Page& page : pages_) addresses.push_back(page.job.address);
  return addresses;
}

void PlainPages::Deliver(fetch::Response response) {
  auto found = owner_.find(response.id);
  if (found == owner_.end()) return;
  Page& page = *found->second;
  owner_.erase(found);
  // Taken before the failure check, so that End also gives back the bytes of a body that reached a
  // page already failed.
  page.held_bytes += shared_.TakeHeldBytes(response.id);
  if (page.failure) return;
  try {
    page.crawl->Take(std::move(response));
  } catch (const Failure& failure) {
    page.failure = failure;
  }
}

std::vector<PageOutcome> PlainPages::Wait(std::chrono::milliseconds at_most) {
  Clock::time_point deadline = Clock::now() + at_most;
  // Wakes for the earliest crawl deadline if that comes before at_most. All responses are then
  // delivered before the loop below ends a page.
  for (const Page& page : pages_) deadline = std::min(deadline, page.crawl->Deadline());
  for (fetch::Response& response : shared_.Wait(deadline)) Deliver(std::move(response));
  std::vector<PageOutcome> ended;
  for (auto it = pages_.begin(); it != pages_.end();) {
    Page& page = *it;
    if (!page.failure) {
      try {
        page.crawl->Advance();
      } catch (const Failure& failure) {
        page.failure = failure;
      }
    }
    if (!page.failure && !page.crawl->Done()) {
      ++it;
      continue;
    }
    ended.push_back(End(page));
    it = pages_.erase(it);
  }
  return ended;
}

PageOutcome PlainPages::End(Page& page) {
  // What it still waits for is abandoned: its connections go to the others.
  for (auto it = owner_.begin(); it != owner_.end();) {
    if (it->second != &page) {
      ++it;
      continue;
    }
    shared_.Cancel(it->first);
    it = owner_.erase(it);
  }
  PageOutcome outcome = OutcomeOf(page.job);
  Record(outcome, page.began, [&] {
    // Thrown inside the callback, so a stored failure reaches Record the same way as one raised
    // while finishing or writing.
    if (page.failure) throw *page.failure;
    std::vector<std::unique_ptr<capture::Resource>> resources = page.crawl->Finish();
    std::string archived = capture::FinalAddress(resources);
    capture::CapturedPage captured = capture::Assemble(resources, options_.fetch.max_total_bytes);
    resources.clear();
    return std::pair(WriteArchive(std::move(captured), destination_, page.job.title, signals_), std::move(archived));
  });
  // The crawl goes first, and only then is its share of the fetcher's bound given back.
  page.crawl.reset();
  shared_.Release(std::exchange(page.held_bytes, 0));
  return outcome;
}

}  // namespace webcrate::batch
