#include "capture/fetch/ProxyEndpoints.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstdlib>
#include <string>

namespace webcrate::fetch {

ProxyEndpoints ProxyEndpoints::Of(const std::vector<std::string>& proxies) {
  ProxyEndpoints endpoints;
  for (const std::string& proxy : proxies) endpoints.Add(proxy);
  return endpoints;
}

void ProxyEndpoints::Add(const std::string& proxy) {
  std::string address = proxy.find("://") == std::string::npos ? "http://" + proxy : proxy;
  CURLU* parsed = curl_url();
  if (!parsed) return;
  char* host = nullptr;
  char* port = nullptr;
  char* scheme = nullptr;
  if (curl_url_set(parsed, CURLUPART_URL, address.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK) {
    long number = std::string(scheme) == "https" ? 443 : 1080;
    if (curl_url_get(parsed, CURLUPART_PORT, &port, 0) == CURLUE_OK) number = std::strtol(port, nullptr, 10);
    std::string name = host;
    if (name.size() >= 2 && name.front() == '[') name = name.substr(1, name.size() - 2);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) == 0) {
      for (addrinfo* a = found; a; a = a->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        const void* raw = a->ai_family == AF_INET6
                              ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr)
                              : static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr);
        if (inet_ntop(a->ai_family, raw, text, sizeof text)) endpoints_.emplace(text, number);
      }
      freeaddrinfo(found);
    }
  }
  curl_free(host);
  curl_free(port);
  curl_free(scheme);
  curl_url_cleanup(parsed);
}

bool ProxyEndpoints::Contains(std::string_view address, long port) const {
  return endpoints_.contains({std::string(address), port});
}

}  // namespace webcrate::fetch
