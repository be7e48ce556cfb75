// HTTP-dates (RFC 9110 5.6.7) as Unix seconds, read strictly: a cache that
// took a malformed Expires for a date far ahead would serve a stale copy.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace webcrate::fetch {

// `text` in one of the three formats HTTP allows, "Sun, 06 Nov 1994
// 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT" or "Sun Nov  6 08:49:37
// 1994", with names in any case and space around it; nullopt for anything
// else, an impossible date included. A two-digit year is the latest one
// not more than 50 years after `now`.
std::optional<int64_t> ParseHttpDate(std::string_view text, int64_t now);

}  // namespace webcrate::fetch
