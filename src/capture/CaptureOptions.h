// Bounds and settings for one capture. The defaults are what a user would
// expect of a browser: a stalled or endless server ends a capture in tens
// of seconds, never hours.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace webcrate::capture {

struct Limits {
  std::chrono::milliseconds connect_timeout{20'000};
  // A transfer that receives nothing for this long is abandoned.
  std::chrono::milliseconds stall_timeout{30'000};
  // The whole capture; unfinished resources are then dropped and the
  // archive is written with what arrived.
  std::chrono::milliseconds capture_deadline{120'000};
  size_t max_resource_bytes = size_t{256} << 20;  // after decoding
  size_t max_archive_bytes = size_t{1} << 30;      // sum of all bodies
  size_t max_resources = 2000;
  long max_redirects = 10;
  int max_import_depth = 16;
  int max_frame_depth = 5;
  // Connections as browsers open them over HTTP/1.1.
  long max_connections_per_host = 6;
  long max_connections_total = 48;
};

struct CaptureOptions {
  Limits limits;
  std::string user_agent;
  // An extra bundle of trusted certificates (PEM), in addition to the
  // system's; "" for none. Verification itself is always on.
  std::string extra_ca_bundle;
};

}  // namespace webcrate::capture
