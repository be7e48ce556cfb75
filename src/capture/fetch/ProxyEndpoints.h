// The proxies libcurl takes from the environment, as the addresses it
// connects to. Through a proxy the connection reaches the proxy, not the
// host, so the address-space rule must tell the two apart.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace webcrate::fetch {

class ProxyEndpoints {
 public:
  // Resolves each proxy's host (`proxies` as os::Settings has them). A
  // proxy named without a port is on 1080, or 443 for an https:// proxy, as
  // in libcurl. A proxy whose host does not resolve is left out.
  static ProxyEndpoints Of(const std::vector<std::string>& proxies);

  // Whether a connection to `address` (numeric, as libcurl reports it) and
  // `port` is a connection to one of the proxies.
  bool Contains(std::string_view address, long port) const;

 private:
  void Add(const std::string& proxy);

  std::set<std::pair<std::string, long>> endpoints_;
};

}  // namespace webcrate::fetch
