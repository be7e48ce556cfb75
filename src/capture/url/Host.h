// Host parsing: turns the host text of a URL into its serialized form
// (a lower-case ASCII domain, a dotted IPv4 address, a bracketed IPv6 address,
// or an opaque host for non-special schemes).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace webcrate::url {

// `is_opaque` is true for URLs whose scheme is not special. nullopt on failure.
std::optional<std::string> ParseHost(std::string_view input, bool is_opaque);

// UTS #46 ToASCII as the URL Standard configures it for hosts (non-strict).
// `domain` is UTF-8. nullopt on failure. Non-ASCII labels go through libidn2,
// which is stricter than UTS #46 here: it rejects symbols IDNA2008 disallows
// (U+2603), leading/trailing or "--" hyphens, and labels over 63 octets.
std::optional<std::string> DomainToAscii(std::string_view domain);

}  // namespace webcrate::url
