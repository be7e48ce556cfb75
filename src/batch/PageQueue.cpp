#include "batch/PageQueue.h"

#include <utility>

#include "Failure.h"
#include "batch/list/Titles.h"
#include "capture/RootAddress.h"

namespace webcrate::batch {
namespace {

// Pages read ahead while the next one's host is busy: enough to find
// other hosts in a list sorted by site, few enough to keep memory flat.
constexpr size_t kMostHeld = 2000;

// An entry that ends without a fetch, as `status`.
PageOutcome Decided(const ListEntry& entry, const std::string& title, PageOutcome::Status status,
                    std::string message) {
  PageOutcome outcome;
  outcome.line = entry.line;
  outcome.title = title;
  outcome.address = entry.address;
  outcome.status = status;
  outcome.message = std::move(message);
  return outcome;
}

PageOutcome FailedEntry(const ListEntry& entry, const std::string& title, FailureNumber number,
                        std::string message) {
  PageOutcome outcome = Decided(entry, title, PageOutcome::Status::kFailed, std::move(message));
  outcome.failure = static_cast<int>(number);
  return outcome;
}

}  // namespace

PageQueue::PageQueue(PageList& list, const DonePages& done, Rules rules)
    : list_(list), done_(done), rules_(rules) {}

bool PageQueue::HostHasRoom(const std::string& host) const {
  auto found = running_.find(host);
  return found == running_.end() || found->second < rules_.per_host;
}

void PageQueue::Ended(const std::string& host) {
  auto found = running_.find(host);
  if (found == running_.end()) return;
  if (--found->second == 0) running_.erase(found);
}

std::vector<PageOutcome> PageQueue::TakeDecided() { return std::exchange(decided_, {}); }

void PageQueue::Decide(PageOutcome outcome, uint64_t ordinal) {
  if (InShard(rules_.shard, ordinal)) decided_.push_back(std::move(outcome));
}

std::optional<PageJob> PageQueue::Next() {
  for (auto it = held_.begin(); it != held_.end(); ++it) {
    if (!HostHasRoom(it->host)) continue;
    PageJob job = std::move(*it);
    held_.erase(it);
    ++running_[job.host];
    return job;
  }
  while (held_.size() < kMostHeld) {
    std::optional<PageJob> job = Read();
    if (!job) return std::nullopt;
    if (HostHasRoom(job->host)) {
      ++running_[job->host];
      return job;
    }
    held_.push_back(std::move(*job));
  }
  return std::nullopt;
}

std::optional<PageJob> PageQueue::Read() {
  while (!list_ended_) {
    std::optional<ListEntry> entry = list_.Next();
    if (!entry) {
      list_ended_ = true;
      break;
    }
    // Every entry of the whole list is named and checked for duplicates,
    // in every shard: so each shard names its pages as the others do.
    std::string title = SafeTitle(entry->title);
    if (title.empty()) title = TitleFromAddress(entry->address);
    const uint64_t ordinal = entries_++;
    if (!entry->problem.empty()) {
      Decide(FailedEntry(*entry, title, FailureNumber::kInvalidAddress, entry->problem), ordinal);
      continue;
    }
    std::optional<url::Url> root;
    try {
      root = capture::ParseRootAddress(entry->address);
    } catch (const Failure& failure) {
      Decide(FailedEntry(*entry, title, failure.Number(), failure.what()), ordinal);
      continue;
    }
    auto [first, added] = first_.try_emplace(StableHash(root->Href()), First{entry->line, ordinal});
    if (!added) {
      if (!done_.Contains(title, entry->address)) {
        Decide(Decided(*entry, title, PageOutcome::Status::kDuplicate,
                       "the same address as line " + std::to_string(first->second.line) + ", archived once"),
               first->second.ordinal);
      }
      continue;
    }
    title = names_.Claim(title);
    if (!InShard(rules_.shard, ordinal)) continue;
    if (done_.Contains(title, entry->address)) {
      ++skipped_;
      continue;
    }
    std::string host = root->Host().value_or("");
    return PageJob{entry->line, std::move(title), std::move(entry->address), std::move(*root), std::move(host)};
  }
  return std::nullopt;
}

}  // namespace webcrate::batch
