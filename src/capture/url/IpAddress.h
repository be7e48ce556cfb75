// IPv4 and IPv6 host parsing and serialization as the URL Standard defines
// them, including the legacy IPv4 forms browsers accept ("0x7f.1", "017.0.0.1",
// "2130706433").
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace webcrate::url {

using Ipv6Address = std::array<uint16_t, 8>;

// True when the last dot-separated label (ignoring one trailing dot) is a
// number, which makes the host an IPv4 address or an error.
bool EndsInANumber(std::string_view input);

std::optional<uint32_t> ParseIpv4(std::string_view input);
std::string SerializeIpv4(uint32_t address);

// `input` is the text between the brackets.
std::optional<Ipv6Address> ParseIpv6(std::string_view input);
// Without brackets, lower-case hex, the first longest run of two or more zero
// pieces compressed to "::".
std::string SerializeIpv6(const Ipv6Address& address);

}  // namespace webcrate::url
