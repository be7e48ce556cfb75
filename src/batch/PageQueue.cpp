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

PageOutcome FailedEntry(const ListEntry& entry, const std::string& title, FailureNumber number,
                        const std::string& message) {
  PageOutcome outcome;
  outcome.line = entry.line;
  outcome.title = title;
  outcome.address = entry.address;
  outcome.failure = static_cast<int>(number);
  outcome.message = message;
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

void PageQueue::Decide(PageOutcome outcome, std::string_view shard_key) {
  if (InShard(rules_.shard, shard_key)) decided_.push_back(std::move(outcome));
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
    const std::string line_key = "line " + std::to_string(entry->line);
    if (!entry->problem.empty()) {
      Decide(FailedEntry(*entry, title, FailureNumber::kInvalidAddress, entry->problem), line_key);
      continue;
    }
    std::optional<url::Url> root;
    try {
      root = capture::ParseRootAddress(entry->address);
    } catch (const Failure& failure) {
      Decide(FailedEntry(*entry, title, failure.Number(), failure.what()), entry->address);
      continue;
    }
    const std::string key = root->Href();
    auto [first, added] = first_line_.try_emplace(StableHash(key), entry->line);
    if (!added) {
      PageOutcome duplicate = FailedEntry(*entry, title, FailureNumber::kInvalidAddress, "");
      duplicate.status = PageOutcome::Status::kDuplicate;
      duplicate.failure.reset();
      duplicate.message = "the same address as line " + std::to_string(first->second) + ", archived once";
      if (!done_.Contains(title, entry->address)) Decide(std::move(duplicate), key);
      continue;
    }
    title = names_.Claim(title);
    if (!InShard(rules_.shard, key)) continue;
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
