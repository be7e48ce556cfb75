// The pages of a list in the order they may start: the list read as it
// goes, each page named, shared out, and checked against what an earlier
// run already saved; no more pages of one host at once than the run
// allows. What needs no fetch to decide (a duplicate, a line that names no
// usable address) ends here and is handed over as an outcome.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "batch/NameBook.h"
#include "batch/PageJob.h"
#include "batch/Report.h"
#include "batch/Shard.h"
#include "batch/list/PageList.h"

namespace webcrate::batch {

class PageQueue {
 public:
  struct Rules {
    Shard shard;
    size_t per_host = 2;  // pages of one host at once
  };
  // Reads `list` as pages are asked for; `done` is what to skip.
  PageQueue(PageList& list, const DonePages& done, Rules rules);

  // The next page that may start now; nullopt when none may until a page
  // ends (Ended), or none is left (Exhausted). Throws ListError when the
  // list cannot be read.
  std::optional<PageJob> Next();
  // A page of `host` has ended: another of it may start.
  void Ended(const std::string& host);
  // Entries that ended without a fetch, in list order, since the last call.
  std::vector<PageOutcome> TakeDecided();
  // The list is read through and no page is held back.
  bool Exhausted() const { return list_ended_ && held_.empty(); }
  // Pages of this share that an earlier run saved: skipped.
  size_t Skipped() const { return skipped_; }

 private:
  // The list's next page of this share, named; nullopt when the list is
  // read through. Entries decided on the way go to decided_.
  std::optional<PageJob> Read();
  bool HostHasRoom(const std::string& host) const;
  void Decide(PageOutcome outcome, std::string_view shard_key);

  PageList& list_;
  const DonePages& done_;
  Rules rules_;
  NameBook names_;
  std::unordered_map<uint64_t, size_t> first_line_;  // by address: where the list first named it
  std::deque<PageJob> held_;                         // read, waiting for their host's turn
  std::map<std::string, size_t> running_;            // pages running, by host
  std::vector<PageOutcome> decided_;
  bool list_ended_ = false;
  size_t skipped_ = 0;
};

}  // namespace webcrate::batch
