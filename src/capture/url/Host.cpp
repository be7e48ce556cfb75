/*
 * Tells the kinds of host apart and returns the serialized form. Brackets are looked at first and
 * lead to the IPv6 parser, then a host of a non-special URL is taken as opaque. Any other host is
 * percent-decoded, turned into an ASCII domain and, when its last label is numeric, read as IPv4.
 */
#include "capture/url/Host.h"

#include "capture/url/IpAddress.h"
#include "capture/url/PercentEncode.h"

namespace webcrate::url {
namespace {

bool IsForbiddenHostCodePoint(unsigned char c) {
  switch (c) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<':
    case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// '%' is not forbidden and the C0 set leaves it alone, so existing escapes pass through. Empty
// input gives an empty host, not a failure.
std::optional<std::string> ParseOpaqueHost(std::string_view input) {
  for (char c : input) {
    if (IsForbiddenHostCodePoint(static_cast<unsigned char>(c))) return std::nullopt;
  }
  std::string out;
  out.reserve(input.size());
  AppendEncoded(out, input, EncodeSet::kC0Control);
  return out;
}

}  // namespace

std::optional<std::string> ParseHost(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::nullopt;
    std::optional<Ipv6Address> address = ParseIpv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    // Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) on
    // "[" + string, which inserts at the front.
    std::string host = "[";
    host += SerializeIpv6(*address);
    host += ']';
    return host;
  }
  if (is_opaque) return ParseOpaqueHost(input);
  std::optional<std::string> ascii = DomainToAscii(PercentDecode(input));
  if (!ascii) return std::nullopt;
  if (EndsInANumber(*ascii)) {
    std::optional<uint32_t> address = ParseIpv4(*ascii);
    if (!address) return std::nullopt;
    return SerializeIpv4(*address);
  }
  return ascii;
}

}  // namespace webcrate::url
