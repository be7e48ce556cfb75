// webcrate-batch's entry point: reads the command line and the settings,
// and runs the list. SIGINT, SIGTERM and SIGHUP end the run with status
// 128 + the signal, the pages in flight abandoned and their temporary
// files removed; the report holds every page that ended before.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "RunReported.h"
#include "batch/BatchOptions.h"
#include "batch/BatchRun.h"
#include "os/Environment.h"
#include "os/Settings.h"
#include "os/SignalWatcher.h"

#ifndef WEBCRATE_VERSION
#define WEBCRATE_VERSION "unknown"
#endif

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  webcrate::batch::BatchOptions options;
  try {
    options = webcrate::batch::ParseBatchArguments(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const webcrate::batch::UsageError& error) {
    std::fprintf(stderr, "webcrate-batch: %s\n", error.what());
    return 2;
  }
  if (options.help) {
    std::fputs(webcrate::batch::BatchUsage(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("webcrate-batch %s\n", WEBCRATE_VERSION);
    return 0;
  }
  int status = 2;
  int failed = webcrate::RunReported(
      [&] {
        // First, while this is the only thread (see SignalWatcher.h).
        webcrate::os::SignalWatcher signals;
        const webcrate::os::Environment environment = webcrate::os::Environment::OfThisProcess();
        status = webcrate::batch::RunBatch(options, webcrate::os::ReadSettings(environment), environment, signals);
      },
      [](webcrate::FailureNumber number, const std::string& text) {
        std::fprintf(stderr, "webcrate-batch: failure %d, %s\n", static_cast<int>(number), text.c_str());
        return 2;
      });
  return failed ? failed : status;
}
