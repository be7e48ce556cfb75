// Structured header values, made safe to write whatever the input holds.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace webcrate::mhtml {

// RFC 5322 date-time in UTC, e.g. "Thu, 01 Jan 1970 00:00:00 +0000". Times
// outside years 1970-9999 give the epoch.
std::string Rfc5322Date(std::time_t time);

// The URL with every byte that could end or garble a header line (controls,
// space, DEL, non-ASCII) percent-encoded; anything else is left as given.
std::string HeaderSafeUrl(std::string_view url);

// "; charset=<value>", quoted when the value needs it, or "" when the value
// is empty or cannot be written in a header.
std::string CharsetParameter(std::string_view charset);

}  // namespace webcrate::mhtml
