#include "capture/RootAddress.h"

#include <optional>

#include "Failure.h"

namespace webcrate::capture {

std::string ShownAddress(const std::string& address) {
  size_t scheme_end = address.find("://");
  if (scheme_end == std::string::npos) return address;
  size_t authority = scheme_end + 3;
  size_t end = address.find_first_of("/?#", authority);
  size_t at = address.rfind('@', end == std::string::npos ? address.size() : end);
  if (at == std::string::npos || at < authority) return address;
  return address.substr(0, authority) + "***" + address.substr(at);
}

url::Url ParseRootAddress(const std::string& address) {
  if (address.empty()) {
    throw Failure(FailureNumber::kInvalidAddress, "NavigateURL",
                  "the address is empty; give a full address such as http://example.org/");
  }
  std::optional<url::Url> parsed = url::Url::Parse(address);
  if (!parsed) {
    throw Failure(FailureNumber::kInvalidAddress, ShownAddress(address),
                  "not a valid address; include the http:// or https:// prefix");
  }
  const std::string& scheme = parsed->Scheme();
  if (scheme != "http" && scheme != "https" && scheme != "file") {
    throw Failure(FailureNumber::kUnsupportedScheme, parsed->HrefWithoutCredentials(),
                  "webcrate saves http, https and file addresses only");
  }
  parsed->SetFragment(std::nullopt);
  return *parsed;
}

}  // namespace webcrate::capture
