// The address the user gave: checked before anything is fetched, and shown
// in messages without its password.
#pragma once

#include <string>

#include "capture/url/Url.h"

namespace webcrate::capture {

// The parsed address, fragment removed. Throws Failure (invalid address,
// unsupported scheme) for anything but a full http, https or file address.
url::Url ParseRootAddress(const std::string& address);

// What a person may see of an address that did not even parse: nothing
// between the scheme and an '@' in the authority.
std::string ShownAddress(const std::string& address);

}  // namespace webcrate::capture
