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
#include "os/Settings.h"

namespace webcrate::fetch {

// What the reference asks for; sets a browser-like Accept header.
enum class Accept { kDocument, kStylesheet, kScript, kImage, kFont, kAny };

struct Request {
  std::string url;      // absolute, no fragment; may carry credentials
  std::string password;  // the url's, percent-decoded: kept out of every message
  std::string referer;  // without credentials; "" for none
  Accept accept = Accept::kAny;
  // Only a page that is itself a local file may read local files.
  bool allow_file = false;
  size_t max_bytes = 0;  // decoded body limit
  // The most local address space any hop of the transfer may reach; a hop
  // that reaches a more local one is refused before its request is sent.
  // nullopt for an address the user gave: its first hop is trusted and
  // sets the bound for the redirects that follow.
  std::optional<AddressSpace> lowest_allowed = AddressSpace::kLoopback;
  // Its body may be read while it arrives (Fetcher::Arrived), and Wait
  // returns whenever more of it has come.
  bool progressive = false;
  // Its response keeps the last hop's headers (Response::headers); only a
  // browser that is handed the response needs them.
  bool keep_headers = false;
  // Header lines ("Name: value") sent on every hop in place of the
  // fetcher's own: a browser's User-Agent, Accept-Language, client hints.
  std::vector<std::string> headers;
  // Whom it is made for: which of the jar's cookies each hop carries, and
  // which cookies its answers may set.
  CookieSite cookie_site;
  // The Cookie header a browser composed for the first hop, sent on it in
  // place of the jar's cookies; later hops take the jar's. The answers'
  // cookies are then the browser's to keep: the jar leaves them.
  std::optional<std::string> cookie_header;
  // false: a redirect is the answer, returned as it came (status, headers,
  // Location) with outcome kOk, for a browser that follows it itself.
  bool follow_redirects = true;
};

enum class Outcome {
  kOk,
  kHttpStatus,  // the server answered with a status >= 400
  kTooLarge,
  kBlocked,     // a scheme or redirect we never follow
  kTimedOut,
  kFailed,      // DNS, connection, TLS, a body cut short, ...
  kRefused,     // a hop reached an address more local than allowed
};

struct Response {
  uint64_t id = 0;
  Outcome outcome = Outcome::kFailed;
  std::string error;  // what failed, for a person; never holds credentials
  long status = 0;
  std::string final_url;     // after redirects
  std::string content_type;  // as sent, "" when none
  std::string body;          // decoded (Content-Encoding undone)
  // The last hop's response headers as sent, in order, for a browser that
  // is handed the response.
  std::vector<std::pair<std::string, std::string>> headers;
  // Of the address the last hop reached (a local file: loopback).
  AddressSpace space = AddressSpace::kLoopback;
};

// What has come so far of a progressive transfer whose last hop is
// answering with success. The views last until the next Wait.
struct Arrival {
  std::string_view body;          // decoded, as in Response::body
  std::string_view content_type;  // as sent, "" when none
  std::string_view final_url;
  AddressSpace space = AddressSpace::kLoopback;
};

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
};

class Fetcher {
 public:
  explicit Fetcher(const FetchOptions& options);
  // With the run's settings: its extra bundle of trusted certificates (PEM),
  // in addition to the system's (verification itself is always on), and
  // the proxies libcurl connects through.
  Fetcher(const FetchOptions& options, const os::Settings& settings);
  ~Fetcher();
  Fetcher(const Fetcher&) = delete;
  Fetcher& operator=(const Fetcher&) = delete;

  // Queues a transfer; it starts at once, within the connection limits.
  uint64_t Start(const Request& request);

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
  std::optional<Arrival> Arrived(uint64_t id) const;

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
