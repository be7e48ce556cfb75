// Bounds and settings for one capture. The defaults are what a user would
// expect of a browser: a stalled or endless server ends a capture in tens
// of seconds, never hours.
#pragma once

#include <chrono>
#include <cstddef>

#include "capture/fetch/Fetcher.h"
#include "os/Settings.h"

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
  // What the run's environment sets: the browser, the cookie file, the
  // reader's languages, trusted certificates, proxies.
  os::Settings settings;
};

}  // namespace webcrate::capture
