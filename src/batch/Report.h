// The run's report: one JSON line per page as it ends, appended to a file,
// so that the file is whole up to the last page that ended however the run
// stops, and a later run given it goes on where this one left off.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

#include "batch/PageJob.h"
#include "os/SignalWatcher.h"

namespace webcrate::batch {

// The pages a report records as done (saved, or a duplicate of one), by
// title and address: what a run given it again skips.
class DonePages {
 public:
  // Reads `path` line by line; a missing file records nothing, and a line
  // that is no report line (the last one of a run cut off mid-write) is
  // passed over. Throws std::runtime_error when the file cannot be read.
  static DonePages Read(const std::string& path);
  bool Contains(const std::string& title, const std::string& address) const;
  size_t Size() const { return done_.size(); }

 private:
  static uint64_t Key(const std::string& title, const std::string& address);
  std::unordered_set<uint64_t> done_;
};

class ReportWriter {
 public:
  // Opens `path` for appending, creating it; "" writes nothing. Throws
  // std::runtime_error saying why when it cannot be opened.
  ReportWriter(const std::string& path, os::SignalWatcher* signals);
  ~ReportWriter();
  ReportWriter(const ReportWriter&) = delete;
  ReportWriter& operator=(const ReportWriter&) = delete;

  // One line, in one write, so a signal never leaves half of one. Throws
  // std::runtime_error when the file cannot take it (a full disk).
  void Add(const PageOutcome& outcome);

 private:
  int descriptor_ = -1;
  std::string path_;
  os::SignalWatcher* signals_;
};

// The line Add writes, without its newline.
std::string ReportLine(const PageOutcome& outcome);

const char* StatusName(PageOutcome::Status status);

}  // namespace webcrate::batch
