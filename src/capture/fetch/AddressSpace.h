// Address spaces: how far into the local network an address reaches. A page
// may pull resources only from its own space or a more public one, so a
// page from the internet cannot make the capture read the machine's own
// services or the hosts of its local network.
#pragma once

#include <optional>
#include <string_view>

namespace webcrate::fetch {

// Ordered from the most local to the most public.
enum class AddressSpace {
  kLoopback,  // this host: 127.0.0.0/8, ::1, 0.0.0.0 and ::
  kLocal,     // private, shared and link-local ranges (10/8, fc00::/7, ...)
  kPublic,    // everything else
};

// The space of a numeric IPv4 or IPv6 address in its usual text form, as
// libcurl reports a connected address ("127.0.0.1", "::ffff:10.0.0.1"). An
// IPv6 address may carry a zone ("fe80::1%eth0") or brackets. IPv4-mapped
// and IPv4-compatible IPv6 addresses take the space of the IPv4 address
// they hold. nullopt when `address` is not a numeric address.
std::optional<AddressSpace> SpaceOfAddress(std::string_view address);

// The space of a URL's host as written, without resolving it: a numeric
// address as above, "localhost" and names under ".localhost" as loopback;
// nullopt for any other name.
std::optional<AddressSpace> SpaceOfHostName(std::string_view host);

// "loopback", "local" or "public", for messages.
const char* SpaceName(AddressSpace space);

}  // namespace webcrate::fetch
