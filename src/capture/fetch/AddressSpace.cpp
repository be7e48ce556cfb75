/*
 * Sorts addresses and host names into loopback, local or public without any name lookup. Host
 * names are first tried as numeric addresses, and only then compared with localhost. IPv6
 * addresses that embed an IPv4 one are judged by the IPv4 table, so both spellings get the same
 * answer.
 */
#include "capture/fetch/AddressSpace.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <string>

#include "capture/text/Ascii.h"

namespace webcrate::fetch {
namespace {

// `address` in host byte order.
AddressSpace SpaceOfIpv4(uint32_t address) {
  struct Range {
    uint32_t network;
    int prefix;
    AddressSpace space;
  };
  static constexpr Range kRanges[] = {
      {0x00000000, 32, AddressSpace::kLoopback},  // 0.0.0.0 reaches this host
      {0x00000000, 8, AddressSpace::kLocal},      // "this network"
      {0x7F000000, 8, AddressSpace::kLoopback},   // 127/8
      {0x0A000000, 8, AddressSpace::kLocal},      // 10/8
      {0x64400000, 10, AddressSpace::kLocal},     // 100.64/10, carrier-grade NAT
      {0xA9FE0000, 16, AddressSpace::kLocal},     // 169.254/16, link-local and cloud metadata
      {0xAC100000, 12, AddressSpace::kLocal},     // 172.16/12
      {0xC0A80000, 16, AddressSpace::kLocal},     // 192.168/16
  };
  for (const Range& range : kRanges) {
    uint32_t mask = range.prefix == 32 ? ~uint32_t{0} : ~(~uint32_t{0} >> range.prefix);
    if ((address & mask) == range.network) return range.space;
  }
  return AddressSpace::kPublic;
}

AddressSpace SpaceOfIpv6(const in6_addr& address) {
  if (IN6_IS_ADDR_UNSPECIFIED(&address) || IN6_IS_ADDR_LOOPBACK(&address))
    return AddressSpace::kLoopback;
  // ::ffff:a.b.c.d and the older ::a.b.c.d carry an IPv4 address that the
  // connection really reaches.
  if (IN6_IS_ADDR_V4MAPPED(&address) || IN6_IS_ADDR_V4COMPAT(&address)) {
    const uint8_t* b = address.s6_addr;
    return SpaceOfIpv4(uint32_t{b[12]} << 24 | uint32_t{b[13]} << 16 | uint32_t{b[14]} << 8 | b[15]);
  }
  if (IN6_IS_ADDR_LINKLOCAL(&address) || IN6_IS_ADDR_SITELOCAL(&address))
    return AddressSpace::kLocal;
  // Masking off the lowest bit accepts both 0xFC and 0xFD as first byte.
  if ((address.s6_addr[0] & 0xFE) == 0xFC) return AddressSpace::kLocal;  // fc00::/7, unique local
  return AddressSpace::kPublic;
}

}  // namespace

std::optional<AddressSpace> SpaceOfAddress(std::string_view address) {
  // Brackets hold an IPv6 address only.
  if (address.size() >= 2 && address.front() == '[' && address.back() == ']' &&
      address.find(':') != std::string_view::npos)
    address = address.substr(1, address.size() - 2);
  // A zone names the interface, not the address.
  if (size_t zone = address.find('%'); zone != std::string_view::npos && address.find(':') < zone)
    address = address.substr(0, zone);
  std::string text(address);  // inet_pton wants a terminated string
  in_addr v4{};
  // The table is in host byte order, while inet_pton writes network order, hence ntohl. Text that
  // is not IPv4 falls through to the IPv6 attempt.
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return SpaceOfIpv4(ntohl(v4.s_addr));
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) return SpaceOfIpv6(v6);
  return std::nullopt;
}

std::optional<AddressSpace> SpaceOfHostName(std::string_view host) {
  if (auto space = SpaceOfAddress(host)) return space;
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);  // the root label
  constexpr std::string_view kLocalhost = "localhost";
  if (host.size() >= kLocalhost.size()) {
    std::string_view tail = host.substr(host.size() - kLocalhost.size());
    // The suffix must begin at a label boundary: in "a.localhost" the character before it is '.',
    // while in "mylocalhost" it is 'y', so that name gives nullopt.
    bool whole = host.size() == kLocalhost.size() || host[host.size() - kLocalhost.size() - 1] == '.';
    if (whole && text::EqualsIgnoringCase(tail, kLocalhost)) return AddressSpace::kLoopback;
  }
  return std::nullopt;
}

const char* SpaceName(AddressSpace space) {
  switch (space) {
    case AddressSpace::kLoopback: return "loopback";
    case AddressSpace::kLocal: return "local";
    case AddressSpace::kPublic: return "public";
  }
  // Reached only for a value outside the enumerators.
  return "public";
}

}  // namespace webcrate::fetch
