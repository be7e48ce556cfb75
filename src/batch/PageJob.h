// One page of a list on its way through the run, and how it ended.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "capture/url/Url.h"

namespace webcrate::batch {

struct PageJob {
  size_t line = 0;          // where the list names it, from 1
  std::string title;        // the archive's file name, less ".mht"; unique in the run
  std::string address;      // as the list gives it
  url::Url root;            // as parsed
  std::string host;         // whose pages are counted against --per-host
};

struct PageOutcome {
  enum class Status { kSaved, kFailed, kDuplicate };
  size_t line = 0;
  std::string title;
  std::string address;           // as asked
  std::string archived_address;  // after redirects; "" unless saved
  std::string file;              // the archive written; "" unless saved
  Status status = Status::kFailed;
  std::optional<int> failure;    // webcrate's failure number
  std::string message;           // webcrate's failure text, or what a duplicate repeats
  uint64_t bytes = 0;
  size_t parts = 0;
  double seconds = 0;
  std::string host;              // not reported: frees the host's turn
};

}  // namespace webcrate::batch
