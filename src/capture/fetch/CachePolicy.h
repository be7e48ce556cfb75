// What a private HTTP cache (RFC 9111) may do with a response to a GET:
// whether to keep it, how long it stays fresh, how to ask whether it is
// still current, and how long a server asks to be left alone. Pure
// functions: every time is Unix seconds given by the caller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace webcrate::fetch {

// Header fields as in Response::headers: (name, value), in order, names
// in any case.
using HeaderFields = std::vector<std::pair<std::string, std::string>>;

struct Freshness {
  bool storable = false;  // may be kept at all; when false the rest is left as it is here
  // Seconds it stays fresh from the response time, its age when it came
  // (Age, Date, the time it took) already taken off; 0: stale at once.
  int64_t lifetime = 0;
  bool revalidate_always = false;  // no-cache: kept, but checked before every use
  std::string etag;                // validators as sent, "" when none
  std::string last_modified;
};

// The judgement of a response with `status` and `headers` (names in any
// case) that came at `response_time`. Freshness is Cache-Control max-age,
// else Expires - Date, else for the statuses a cache may judge by itself
// 10% of its age since Last-Modified, at most a week. Not storable: no-store,
// a Vary on anything but Accept-Encoding (the fetcher always sends the same),
// or a status it does not know, 206 among them (only whole bodies are kept).
Freshness JudgeResponse(long status, const HeaderFields& headers, int64_t response_time);
// The same for a response to a request sent at `request_time`: the time it
// took to come counts as age too.
Freshness JudgeResponse(long status, const HeaderFields& headers, int64_t request_time,
                        int64_t response_time);

// Header lines ("If-None-Match: ...", "If-Modified-Since: ...") that ask
// whether a stored response is still current; empty when it has no
// validator, and then it can only be fetched again.
std::vector<std::string> ValidatorHeaders(const Freshness& freshness);

// Seconds to wait that a 429 or 503 answer's Retry-After asks for (seconds,
// or an HTTP-date: 0 once it is past at `now`); nullopt when absent or
// unreadable.
std::optional<int64_t> RetryAfterSeconds(const HeaderFields& headers, int64_t now);

// Whether a 304 with `not_modified` is about the representation stored with
// `stored` (RFC 9111 4.3.4): the same entity tag, weakly compared, when both
// have one, else the same Last-Modified when both have it.
bool SameRepresentation(const HeaderFields& stored, const HeaderFields& not_modified);
// `stored` updated by a 304's `not_modified` (RFC 9111 3.2): each field it
// has replaces every stored one of that name, but for those of one
// connection and those describing the body as it came (Content-Type,
// -Encoding, -Length, -Range), as the body is kept decoded. Date and Age
// go in any case: they describe the 304, and one without them is new.
HeaderFields UpdatedHeaders(const HeaderFields& stored, const HeaderFields& not_modified);

}  // namespace webcrate::fetch
