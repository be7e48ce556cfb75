// Bounds and settings for one capture. The defaults are what a user would
// expect of a browser: a stalled or endless server ends a capture in tens
// of seconds, never hours.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "capture/browser/BrowserOptions.h"
#include "capture/fetch/Fetcher.h"

namespace webcrate::capture {

struct CaptureOptions {
  // Connections, timeouts, redirects, the user agent, trusted certificates,
  // and the limit on all bodies together (the archive's size).
  fetch::FetchOptions fetch;
  // The whole capture; unfinished resources are then dropped and the
  // archive is written with what arrived.
  std::chrono::milliseconds capture_deadline{120'000};
  size_t max_resource_bytes = size_t{256} << 20;  // after decoding
  size_t max_resources = 2000;
  int max_import_depth = 16;
  int max_frame_depth = 5;
  // A browser that loads the page with scripts on first; none by default.
  browser::BrowserOptions browser;
  // A cookie file to read before anything is fetched; "" for none.
  std::string cookie_file;
  // The reader's languages, most wanted first (see fetch/AcceptLanguage.h).
  std::vector<std::string> languages;
};

}  // namespace webcrate::capture
