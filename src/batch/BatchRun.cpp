#include "batch/BatchRun.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "Failure.h"
#include "batch/BrowserPages.h"
#include "batch/PageQueue.h"
#include "batch/PlainPages.h"
#include "batch/Progress.h"
#include "batch/Report.h"
#include "capture/Capture.h"
#include "capture/fetch/SharedCache.h"

namespace webcrate::batch {
namespace {

constexpr size_t kPlainJobs = 32;
constexpr long kPoolConnections = 256;
// Stored responses for every page of the run: a site's shared stylesheets,
// scripts and fonts many times over, and still a flat cost.
constexpr size_t kCacheBytes = size_t{32} << 20;
constexpr size_t kBrowserJobs = 4;
constexpr auto kTick = std::chrono::milliseconds(200);

// Why the run cannot start; exit status 2.
class CannotStart : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

Shard ShareOf(const BatchOptions& options, const os::Environment& environment) {
  if (options.shard) return *options.shard;
  try {
    return ShardFromEnvironment(environment).value_or(Shard{});
  } catch (const std::invalid_argument& error) {
    throw CannotStart(error.what());
  }
}

void CheckDestination(const std::string& folder) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0)
    throw CannotStart("the destination " + folder + " cannot be used: " + std::strerror(errno) +
                      "; create the folder first");
  if (!S_ISDIR(info.st_mode)) throw CannotStart("the destination " + folder + " is not a folder");
}

// The list's descriptor, owned; standard input for "-".
class ListFile {
 public:
  explicit ListFile(const std::string& path) {
    if (path == "-") return;
    descriptor_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor_ < 0) throw CannotStart("cannot read the list " + path + ": " + std::strerror(errno));
    struct stat info {};
    if (::fstat(descriptor_, &info) == 0 && S_ISDIR(info.st_mode)) {
      ::close(descriptor_);
      throw CannotStart("the list " + path + " is a folder; name a file of addresses, or - for standard input");
    }
  }
  ~ListFile() {
    if (descriptor_ > STDIN_FILENO) ::close(descriptor_);
  }
  ListFile(const ListFile&) = delete;
  ListFile& operator=(const ListFile&) = delete;
  int descriptor() const { return descriptor_; }
  // A list read from a file can be counted first; a pipe only once.
  bool Rereadable() const {
    struct stat info {};
    return descriptor_ > STDIN_FILENO && ::fstat(descriptor_, &info) == 0 && S_ISREG(info.st_mode);
  }

 private:
  int descriptor_ = STDIN_FILENO;
};

// The pages this run will take, for the progress line's time left: the
// file read through once with the same rules.
size_t CountPages(const std::string& path, const DonePages& done, const Shard& shard) {
  ListFile file(path);
  PageList list(file.descriptor());
  PageQueue queue(list, done, {shard, SIZE_MAX});
  size_t pages = 0;
  while (queue.Next()) ++pages;
  return pages + queue.TakeDecided().size();
}

capture::CaptureOptions CaptureOptionsOf(const os::Settings& settings) {
  capture::CaptureOptions options;
  options.settings = settings;
  // One fetcher serves many hosts at once: it keeps as many connections
  // as a browser's whole pool, six a host as before.
  options.fetch.max_connections_total = kPoolConnections;
  try {
    return capture::WithSettingsRead(options);
  } catch (const Failure& failure) {
    throw CannotStart("failure " + std::to_string(static_cast<int>(failure.Number())) + ", " + failure.what());
  }
}

int Run(const BatchOptions& options, const os::Settings& settings, const os::Environment& environment,
        os::SignalWatcher& signals) {
  const Shard shard = ShareOf(options, environment);
  CheckDestination(options.destination);
  ListFile file(options.list);
  DonePages done;
  try {
    done = DonePages::Read(options.report);
  } catch (const std::runtime_error& error) {
    throw CannotStart(error.what());
  }
  std::unique_ptr<ReportWriter> report;
  try {
    report = std::make_unique<ReportWriter>(options.report, &signals);
  } catch (const std::runtime_error& error) {
    throw CannotStart(error.what());
  }
  capture::CaptureOptions capture_options = CaptureOptionsOf(settings);
  fetch::SharedCache cache(kCacheBytes);
  capture_options.fetch.cache = &cache;
  const bool terminal = !options.quiet && ::isatty(STDERR_FILENO);
  std::optional<size_t> total;
  if (terminal && file.Rereadable()) total = CountPages(options.list, done, shard);

  PageList list(file.descriptor());
  PageQueue queue(list, done, {shard, options.per_host});
  std::unique_ptr<PageRunner> runner;
  const bool browser = !settings.browser.empty();
  const size_t jobs = options.jobs ? options.jobs : browser ? kBrowserJobs : kPlainJobs;
  if (browser) runner = std::make_unique<BrowserPages>(capture_options, options.destination, &signals, jobs);
  else runner = std::make_unique<PlainPages>(capture_options, options.destination, &signals);

  Progress progress(stderr, terminal, total);
  auto record = [&](const PageOutcome& outcome) {
    report->Add(outcome);
    progress.Ended(outcome);
  };
  while (true) {
    while (runner->Running() < jobs) {
      std::optional<PageJob> job = queue.Next();
      if (!job) break;
      runner->Begin(std::move(*job));
    }
    for (const PageOutcome& outcome : queue.TakeDecided()) record(outcome);
    if (runner->Running() == 0 && queue.Exhausted()) break;
    for (const PageOutcome& outcome : runner->Wait(kTick)) {
      queue.Ended(outcome.host);
      record(outcome);
    }
    progress.Show(runner->InFlight());
  }
  progress.SkippedAsDone(queue.Skipped());
  progress.Finish(options.report);
  return progress.AnyFailed() ? 1 : 0;
}

}  // namespace

int RunBatch(const BatchOptions& options, const os::Settings& settings, const os::Environment& environment,
             os::SignalWatcher& signals) {
  try {
    return Run(options, settings, environment, signals);
  } catch (const CannotStart& error) {
    std::fprintf(stderr, "webcrate-batch: cannot start: %s\n", error.what());
    return 2;
  } catch (const ListError& error) {
    std::fprintf(stderr, "webcrate-batch: %s\n", error.what());
    return 2;
  }
}

}  // namespace webcrate::batch
