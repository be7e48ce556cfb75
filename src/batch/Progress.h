// What a person sees of a run: on a terminal, one line that is redrawn in
// place (done of total, failed, pages a second, time left, what is in
// flight) with each failure printed above it; elsewhere nothing until the
// summary, so a log holds one line.
#pragma once

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "batch/PageJob.h"

namespace webcrate::batch {

class Progress {
 public:
  // `shown` false prints only the summary; `total`: the pages this run
  // will take, when known before it starts.
  Progress(std::FILE* out, bool shown, std::optional<size_t> total);

  void Ended(const PageOutcome& outcome);
  void SkippedAsDone(size_t pages) { done_before_ = pages; }
  // Redraws the line, at most a few times a second.
  void Show(const std::vector<std::string>& in_flight);
  // Clears the line and prints the one-line summary.
  void Finish(const std::string& report);
  bool AnyFailed() const { return failed_ > 0; }

 private:
  std::string Line(const std::vector<std::string>& in_flight) const;
  void Clear();

  using Clock = std::chrono::steady_clock;
  std::FILE* out_;
  bool shown_;
  std::optional<size_t> total_;
  Clock::time_point began_ = Clock::now();
  Clock::time_point drawn_{};
  bool line_up_ = false;
  size_t saved_ = 0, failed_ = 0, duplicates_ = 0, done_before_ = 0;
};

}  // namespace webcrate::batch
