// Prints how fast the HTML scanner reads the pages given on the command
// line, beside the gumbo tree walk it replaced. Not a test: it only
// reports.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "capture/html/ScanResult.h"
#include "capture/html/ReferenceScanner.h"
#include "TreeScanner.h"

namespace {

// The best of `runs` timings, in seconds, and what the last run found.
template <typename Scan>
double Best(int runs, Scan scan, size_t& found) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    webcrate::html::ScanResult doc = scan();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
    found = doc.references.size();
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: scan_versus_tree PAGE.html...\n");
    return 2;
  }
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "scan_versus_tree: cannot read %s\n", argv[i]);
      return 1;
    }
    std::stringstream whole;
    whole << in.rdbuf();
    const std::string page = whole.str();
    const double mb = static_cast<double>(page.size()) / 1e6;
    size_t streaming_found = 0, tree_found = 0;
    const double streaming = Best(5, [&] { return webcrate::html::ScanReferences(page); }, streaming_found);
    const double tree = Best(3, [&] { return webcrate::html::ScanDocumentByTree(page); }, tree_found);
    std::printf("%s: %.1f MB\n  streaming scanner %7.1f ms %7.0f MB/s %zu references\n"
                "  tree scanner      %7.1f ms %7.0f MB/s %zu references\n",
                argv[i], mb, streaming * 1e3, mb / streaming, streaming_found, tree * 1e3, mb / tree, tree_found);
  }
  return 0;
}
