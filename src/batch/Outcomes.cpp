#include "batch/Outcomes.h"

namespace webcrate::batch {

PageOutcome OutcomeOf(const PageJob& job) {
  PageOutcome outcome;
  outcome.line = job.line;
  outcome.title = job.title;
  outcome.address = job.address;
  outcome.host = job.host;
  return outcome;
}

}  // namespace webcrate::batch
