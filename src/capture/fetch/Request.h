// What a transfer asks for and what comes back: the fetcher's requests,
// responses and the part of a body that has arrived so far.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capture/fetch/AddressSpace.h"
#include "capture/fetch/CookieJar.h"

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

}  // namespace webcrate::fetch
