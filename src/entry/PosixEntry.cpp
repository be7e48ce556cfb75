// The process entry point: runs Main once and turns a failure into one line
// on standard error and exit status 1, so a failure never looks like success.
// SIGINT, SIGTERM and SIGHUP end the run with status 128 + the signal and
// remove an unfinished archive (see SignalWatcher.h).
#include <csignal>
#include <cstdio>
#include <string>

#include "Failure.h"
#include "Main.h"
#include "RunReported.h"
#include "os/Settings.h"
#include "platform/Platform.h"

namespace {

int Report(webcrate::FailureNumber number, const std::string& text) {
  std::fprintf(stderr, "webcrate: failure %d, %s\n", static_cast<int>(number), text.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // A server that closes its end must fail that transfer, not kill us.
  std::signal(SIGPIPE, SIG_IGN);
  return webcrate::RunReported(
      [&] {
        // First, while this is the only thread: every later one inherits
        // the blocked signals, so only the watcher takes them.
        webcrate::os::SignalWatcher signals;
        webcrate::platform::Platform platform(argc, argv, signals,
                                              webcrate::os::ReadSettings(webcrate::os::Environment::OfThisProcess()));
        webcrate::Main(platform);
      },
      Report);
}
