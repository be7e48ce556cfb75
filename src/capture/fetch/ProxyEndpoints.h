// The proxies libcurl takes from the environment, as the addresses it
// connects to. Through a proxy the connection reaches the proxy, not the
// host, so the address-space rule must tell the two apart; this reads the
// same variables libcurl reads, which is why it lives beside the fetcher
// and not with the rest of the program's environment.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace webcrate::fetch {

class ProxyEndpoints {
 public:
  // Reads http_proxy, https_proxy, HTTPS_PROXY, all_proxy and ALL_PROXY
  // (libcurl reads no HTTP_PROXY) and resolves each proxy's host. A proxy
  // named without a port is on 1080, or 443 for an https:// proxy, as in
  // libcurl. A proxy whose host does not resolve is left out.
  static ProxyEndpoints FromEnvironment();

  // Whether a connection to `address` (numeric, as libcurl reports it) and
  // `port` is a connection to one of the proxies.
  bool Contains(std::string_view address, long port) const;

 private:
  void Add(const std::string& proxy);

  std::set<std::pair<std::string, long>> endpoints_;
};

}  // namespace webcrate::fetch
