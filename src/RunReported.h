// What both entry points do with Main, and a run over a list with each of
// its pages: run it once, and turn whatever it throws into one report (and
// for a program, exit status 1), so a failure never looks like success.
#pragma once

#include <exception>
#include <new>
#include <string>

#include "Failure.h"

namespace webcrate {

// Calls `run()`; returns 0, or what `report(number, text)` returns for the
// failure it threw.
template <typename Run, typename Report>
int RunReported(Run run, Report report) {
  try {
    run();
    return 0;
  } catch (const Failure& failure) {
    return report(failure.Number(), std::string(failure.what()));
  } catch (const std::bad_alloc&) {
    return report(FailureNumber::kOutOfMemory, std::string(FailureName(FailureNumber::kOutOfMemory)));
  } catch (const std::exception& error) {
    return report(FailureNumber::kInternal, std::string("internal error: ") + error.what());
  }
}

}  // namespace webcrate
