// Fetches many resources at once over one libcurl multi handle: shared
// connections (HTTP/2 multiplexing where offered, keep-alive otherwise),
// shared DNS cache and one cookie jar, in memory, for the whole capture.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capture/fetch/AddressSpace.h"
#include "capture/fetch/Cookie.h"
#include "capture/fetch/CookieJar.h"
#include "capture/fetch/Request.h"
#include "capture/fetch/Transfers.h"
#include "os/Settings.h"

namespace webcrate::fetch {

class SharedCache;

struct FetchOptions {
  std::chrono::milliseconds connect_timeout{20'000};
  // A transfer that receives nothing for this long is abandoned.
  std::chrono::milliseconds stall_timeout{30'000};
  long max_redirects = 10;
  // Connections as browsers open them over HTTP/1.1.
  long max_connections_per_host = 6;
  long max_connections_total = 48;
  // All bodies together, those in flight and those already returned: a
  // server sending many large bodies at once cannot exhaust memory.
  size_t max_total_bytes = size_t{1} << 30;
  std::string user_agent;  // "" for the default, naming webcrate
  std::string accept_language;  // "" for none
  // The cookies a user gave; they and those the servers set live in
  // memory only, for this fetcher's transfers.
  std::vector<Cookie> cookies;
  // The run's HTTP cache, shared with its other fetchers; null for none.
  // A fresh answer it holds is given without a request; a stale one is
  // asked for again conditionally.
  SharedCache* cache = nullptr;
};

class Fetcher : public Transfers {
 public:
  explicit Fetcher(const FetchOptions& options);
  // With the run's settings: its extra bundle of trusted certificates (PEM),
  // in addition to the system's (verification itself is always on), and
  // the proxies libcurl connects through.
  Fetcher(const FetchOptions& options, const os::Settings& settings);
  ~Fetcher() override;
  Fetcher(const Fetcher&) = delete;
  Fetcher& operator=(const Fetcher&) = delete;

  // Queues a transfer; it starts at once, within the connection limits.
  uint64_t Start(const Request& request) override;

  // Runs transfers until at least one has ended, a progressive one has
  // received more, or `deadline` has passed, and returns those that ended
  // (maybe none).
  std::vector<Response> Wait(std::chrono::steady_clock::time_point deadline);
  // The same, but also returns (maybe with nothing) as soon as
  // `readable_fd` has something to read, so one thread can serve the
  // transfers and another channel.
  std::vector<Response> Wait(std::chrono::steady_clock::time_point deadline, int readable_fd);

  // The body so far of progressive transfer `id`; nullopt while its last
  // hop has not begun a successful (2xx) body, once it has ended, and for
  // any other transfer.
  std::optional<Arrival> Arrived(uint64_t id) const override;

  // Abandons transfer `id` if it is still running: its connection is
  // freed for others and Wait never returns it.
  void Cancel(uint64_t id);
  // Gives back to the bound on all bodies the bytes of returned bodies the
  // caller no longer holds (a page written to its archive); for a fetcher
  // that serves page after page.
  void Release(size_t bytes);

  // Empties the jar and puts `cookies` in it: a browser's whole jar.
  void ReplaceCookies(std::vector<Cookie> cookies);
  // What the jar holds now, oldest first.
  std::vector<Cookie> Cookies() const;
  // The User-Agent of the transfers started from now on.
  void SetUserAgent(const std::string& user_agent);

  // Transfers started and not yet returned by Wait.
  size_t Active() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace webcrate::fetch
