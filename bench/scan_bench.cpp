// Prints how fast the HTML scanner finds a page's references: the page's
// bytes, read from a file, scanned on one core as the capture scans a page
// that has arrived. Not a test: it only reports.
//
// usage: scan_bench FILE [RUNS]   (default 5 runs, after one warm-up)
// The last line is "MB/s <median>" (10^6 bytes per second), which
// bench/big_pages.py reads.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "capture/html/ReferenceScanner.h"

namespace {

std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "scan_bench: cannot open %s\n", path);
    std::exit(1);
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return std::move(bytes).str();
}

long PeakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: scan_bench FILE [RUNS]\n");
    return 2;
  }
  const int runs = argc == 3 ? std::atoi(argv[2]) : 5;
  if (runs < 1) {
    std::fprintf(stderr, "scan_bench: RUNS must be a positive number, not %s\n", argv[2]);
    return 2;
  }
  const std::string page = ReadFile(argv[1]);
  const long rss_before = PeakRssKiB();

  using Clock = std::chrono::steady_clock;
  // The warm-up's result is kept to the end, so every timed run pays for
  // the same allocations (none of them reused from a freed document).
  const webcrate::html::ScanResult first = webcrate::html::ScanReferences(page);
  std::vector<double> seconds;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    const webcrate::html::ScanResult doc = webcrate::html::ScanReferences(page);
    seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    if (doc.references.size() != first.references.size()) {
      std::fprintf(stderr, "scan_bench: run %d found %zu references, the warm-up %zu\n", i + 1,
                   doc.references.size(), first.references.size());
      return 1;
    }
  }
  std::sort(seconds.begin(), seconds.end());
  const double median = seconds[seconds.size() / 2];

  std::printf("bytes %zu\n", page.size());
  std::printf("references %zu\n", first.references.size());
  std::printf("seconds %.4f (median of %d; fastest %.4f, slowest %.4f)\n", median, runs, seconds.front(),
              seconds.back());
  // What scanning added to the peak beyond the page itself.
  std::printf("peak RSS added MiB %.1f\n", static_cast<double>(PeakRssKiB() - rss_before) / 1024);
  std::printf("MB/s %.1f\n", static_cast<double>(page.size()) / 1e6 / median);
  return 0;
}
