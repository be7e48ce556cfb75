#include "capture/fetch/SendableCookies.h"

#include <functional>
#include <string_view>
#include <unordered_map>

#include "capture/text/Ascii.h"

namespace webcrate::fetch {
namespace {

constexpr size_t kMostSent = 150;  // libcurl's MAX_COOKIE_SEND_AMOUNT

// libcurl tells cookies apart by name and path regardless of case, and a
// path's trailing '/' does not count.
std::string_view TrimmedPath(const Cookie& cookie) {
  std::string_view path = cookie.path;
  if (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  return path;
}

size_t Mix(size_t seed, size_t value) { return seed ^ (value + 0x9e3779b97f4a7c15 + (seed << 6) + (seed >> 2)); }

size_t LowerHash(std::string_view text) {
  size_t hash = text.size();
  for (char c : text) hash = Mix(hash, static_cast<unsigned char>(text::ToLower(c)));
  return hash;
}

// Cookies as keys by their place in the list, so that no key is copied
// out of a file's many cookies: the same cookie for libcurl's jar...
struct SameCookie {
  const std::vector<Cookie>* cookies;
  size_t operator()(size_t i) const {
    const Cookie& c = (*cookies)[i];
    size_t hash = Mix(LowerHash(c.name), std::hash<std::string_view>()(c.domain));
    return Mix(Mix(hash, c.host_only), LowerHash(TrimmedPath(c)));
  }
  bool operator()(size_t i, size_t j) const {
    const Cookie& a = (*cookies)[i];
    const Cookie& b = (*cookies)[j];
    return text::EqualsIgnoringCase(a.name, b.name) && a.domain == b.domain && a.host_only == b.host_only &&
           text::EqualsIgnoringCase(TrimmedPath(a), TrimmedPath(b));
  }
};

// ...and cookies that go with the same requests.
struct SameReach {
  const std::vector<Cookie>* cookies;
  size_t operator()(size_t i) const {
    const Cookie& c = (*cookies)[i];
    size_t hash = Mix(std::hash<std::string_view>()(c.domain), std::hash<std::string_view>()(c.path));
    return Mix(Mix(hash, c.host_only), c.secure);
  }
  bool operator()(size_t i, size_t j) const {
    const Cookie& a = (*cookies)[i];
    const Cookie& b = (*cookies)[j];
    return a.domain == b.domain && a.host_only == b.host_only && a.path == b.path && a.secure == b.secure;
  }
};

// For each cookie in the order of first appearance, the place of its last.
std::vector<size_t> LastOfEach(const std::vector<Cookie>& cookies) {
  SameCookie same{&cookies};
  std::unordered_map<size_t, size_t, SameCookie, SameCookie> last(cookies.size(), same, same);
  std::vector<size_t> first;
  for (size_t i = 0; i < cookies.size(); ++i) {
    auto [found, fresh] = last.try_emplace(i, i);
    if (fresh) first.push_back(i);
    found->second = i;
  }
  for (size_t& place : first) place = last.at(place);
  return first;
}

}  // namespace

std::vector<Cookie> SendableCookies(const std::vector<Cookie>& cookies) {
  SameReach same{&cookies};
  std::unordered_map<size_t, size_t, SameReach, SameReach> alike(0, same, same);
  std::vector<Cookie> kept;
  for (size_t place : LastOfEach(cookies)) {
    if (++alike[place] <= kMostSent) kept.push_back(cookies[place]);
  }
  return kept;
}

}  // namespace webcrate::fetch
