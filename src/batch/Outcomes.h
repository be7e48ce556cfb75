// How a page's capture ends up in its outcome: saved with its archive, or
// failed with webcrate's failure number and text.
#pragma once

#include <chrono>
#include <string>

#include "RunReported.h"
#include "batch/ArchiveFile.h"
#include "batch/PageJob.h"

namespace webcrate::batch {

// The outcome's fields that come from the job; status failed until saved.
PageOutcome OutcomeOf(const PageJob& job);

// Calls `save()`, which captures and writes the page and returns the
// archive and the address the page ended at, and records in `outcome`
// what came of it, and how long it took from `began`.
template <typename Save>
void Record(PageOutcome& outcome, std::chrono::steady_clock::time_point began, Save save) {
  RunReported(
      [&] {
        auto [written, archived_address] = save();
        outcome.status = PageOutcome::Status::kSaved;
        outcome.archived_address = std::move(archived_address);
        outcome.file = written.path;
        outcome.bytes = written.bytes;
        outcome.parts = written.parts;
      },
      [&](FailureNumber number, const std::string& text) {
        outcome.failure = static_cast<int>(number);
        outcome.message = text;
        return 1;
      });
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
}

}  // namespace webcrate::batch
