// One cookie as a browser holds it.
#pragma once

#include <cstdint>
#include <string>

namespace webcrate::fetch {

struct Cookie {
  std::string name;
  std::string value;
  std::string domain;     // lower case, without a leading dot
  bool host_only = true;  // false: the domain and its subdomains
  std::string path = "/";
  bool secure = false;
  bool http_only = false;
  int64_t expires = 0;    // seconds since the epoch; 0 for a session cookie
  std::string same_site;  // "Strict", "Lax", "None", or "" when not said

  bool operator==(const Cookie&) const = default;
};

}  // namespace webcrate::fetch
