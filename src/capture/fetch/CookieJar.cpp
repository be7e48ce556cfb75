#include "capture/fetch/CookieJar.h"

#include <curl/curl.h>

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "capture/fetch/CookieDomain.h"

#include "capture/text/Ascii.h"

namespace webcrate::fetch {
namespace {

// Browsers keep no cookie longer than this, whatever its server asks.
constexpr int64_t kLongestLife = int64_t{400} * 24 * 60 * 60;
// A name and value together, as browsers bound them; longer is refused.
constexpr size_t kLongestNameAndValue = 4096;
constexpr size_t kLongestAttribute = 1024;
// What a browser's jar holds at most, for one site and in all (Chromium's
// bounds); past them the oldest go. So a huge cookie file costs no more
// per request than a browser's jar.
constexpr size_t kMostPerSite = 180;
constexpr size_t kMost = 3300;

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool HasControl(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && u != '\t') || u == 0x7f;
  });
}

bool Expired(const Cookie& cookie, int64_t now) { return cookie.expires != 0 && cookie.expires <= now; }

bool SameIdentity(const Cookie& a, const Cookie& b) {
  return a.name == b.name && a.domain == b.domain && a.host_only == b.host_only && a.path == b.path;
}

std::string Identity(const Cookie& c) {
  return c.name + '\0' + c.domain + '\0' + (c.host_only ? "host" : "domain") + '\0' + c.path;
}

bool PathMatch(std::string_view request_path, std::string_view cookie_path) {
  if (!request_path.starts_with(cookie_path)) return false;
  return request_path.size() == cookie_path.size() || cookie_path.ends_with('/') ||
         request_path[cookie_path.size()] == '/';
}

// Where a cookie set without a Path goes: the request's folder.
std::string DefaultPath(std::string_view path) {
  if (!path.starts_with('/')) return "/";
  size_t last = path.rfind('/');
  return last == 0 ? "/" : std::string(path.substr(0, last));
}

// A cookie that says SameSite=None without Secure is held as Lax: the
// browser would not send it across sites either.
bool GoesAcrossSites(const Cookie& cookie) {
  return text::EqualsIgnoringCase(cookie.same_site, "None") && cookie.secure;
}

std::string SameSiteValue(std::string_view value) {
  for (const char* known : {"Strict", "Lax", "None"}) {
    if (text::EqualsIgnoringCase(value, known)) return known;
  }
  return "";
}

int64_t Clamped(int64_t expires, int64_t now) { return std::min(expires, now + kLongestLife); }

struct Attributes {
  std::optional<int64_t> max_age_expiry;
  std::optional<int64_t> expires;
  std::optional<std::string> domain;
  std::optional<std::string> path;
  bool secure = false;
  bool http_only = false;
  std::string same_site;
};

std::optional<int64_t> MaxAge(std::string_view value, int64_t now) {
  if (value.empty() || !(text::IsAsciiDigit(value.front()) || value.front() == '-')) return std::nullopt;
  std::string_view digits = value.front() == '-' ? value.substr(1) : value;
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), text::IsAsciiDigit)) return std::nullopt;
  if (value.front() == '-') return int64_t{1};  // long past
  int64_t seconds = 0;
  for (char c : digits) seconds = std::min<int64_t>(seconds * 10 + (c - '0'), kLongestLife);
  return seconds == 0 ? int64_t{1} : now + seconds;
}

void ReadAttribute(std::string_view name, std::string_view value, int64_t now, Attributes& out) {
  if (value.size() > kLongestAttribute) return;
  if (text::EqualsIgnoringCase(name, "expires")) {
    time_t when = curl_getdate(std::string(value).c_str(), nullptr);
    if (when != -1) out.expires = when <= 0 ? int64_t{1} : static_cast<int64_t>(when);
  } else if (text::EqualsIgnoringCase(name, "max-age")) {
    if (auto expiry = MaxAge(value, now)) out.max_age_expiry = expiry;
  } else if (text::EqualsIgnoringCase(name, "domain")) {
    if (value.starts_with('.')) value.remove_prefix(1);
    if (!value.empty()) out.domain = text::ToLower(std::string(value));
  } else if (text::EqualsIgnoringCase(name, "path")) {
    out.path = value.starts_with('/') ? std::optional(std::string(value)) : std::nullopt;
  } else if (text::EqualsIgnoringCase(name, "secure")) {
    out.secure = true;
  } else if (text::EqualsIgnoringCase(name, "httponly")) {
    out.http_only = true;
  } else if (text::EqualsIgnoringCase(name, "samesite")) {
    out.same_site = SameSiteValue(value);
  }
}

// The name, value and attributes of one Set-Cookie value; nullopt when the
// browser would drop it as malformed.
std::optional<Cookie> ParseSetCookie(std::string_view header, int64_t now, Attributes& attributes) {
  size_t end = header.find(';');
  std::string_view pair = header.substr(0, end);
  size_t equals = pair.find('=');
  Cookie cookie;
  cookie.name = Trim(equals == std::string_view::npos ? std::string_view() : pair.substr(0, equals));
  cookie.value = Trim(equals == std::string_view::npos ? pair : pair.substr(equals + 1));
  if ((cookie.name.empty() && cookie.value.empty()) || HasControl(cookie.name) || HasControl(cookie.value) ||
      cookie.name.size() + cookie.value.size() > kLongestNameAndValue) {
    return std::nullopt;
  }
  while (end != std::string_view::npos) {
    size_t next = header.find(';', end + 1);
    std::string_view av = header.substr(end + 1, next == std::string_view::npos ? next : next - end - 1);
    size_t eq = av.find('=');
    ReadAttribute(Trim(av.substr(0, eq)), eq == std::string_view::npos ? "" : Trim(av.substr(eq + 1)), now,
                  attributes);
    end = next;
  }
  return cookie;
}

bool PrefixesHold(const Cookie& cookie) {
  if (text::StartsWithIgnoringCase(cookie.name, "__Secure-")) return cookie.secure;
  if (text::StartsWithIgnoringCase(cookie.name, "__Host-")) return cookie.secure && cookie.host_only && cookie.path == "/";
  return true;
}

}  // namespace

bool IsSecureChannel(const url::Url& url) {
  if (url.Scheme() == "https") return true;
  if (url.Scheme() != "http" || !url.Host()) return false;
  const std::string& host = *url.Host();
  return host == "localhost" || host.ends_with(".localhost") || host == "[::1]" ||
         (IsAddress(host) && host.starts_with("127."));
}

bool CookieJar::Keepable(const Cookie& cookie, int64_t now) const {
  // A cookie for all of a public suffix is one no browser keeps.
  return !Expired(cookie, now) &&
         (cookie.host_only || IsAddress(cookie.domain) || !sites_.IsPublicSuffix(cookie.domain));
}

void CookieJar::Add(Cookie cookie, int64_t now) {
  auto same = std::find_if(held_.begin(), held_.end(), [&](const Held& h) { return SameIdentity(h.cookie, cookie); });
  if (!Keepable(cookie, now)) {
    if (same != held_.end()) held_.erase(same);
    return;
  }
  if (same != held_.end()) {
    same->cookie = std::move(cookie);  // keeps its place among its elders
    return;
  }
  std::string site = sites_.SiteHost(cookie.domain);
  held_.push_back({std::move(cookie), arrivals_++, site});
  const auto of_site = std::count_if(held_.begin(), held_.end(), [&](const Held& h) { return h.site == site; });
  if (static_cast<size_t>(of_site) > kMostPerSite) {
    held_.erase(std::find_if(held_.begin(), held_.end(), [&](const Held& h) { return h.site == site; }));
  }
  if (held_.size() > kMost) held_.erase(held_.begin());
}

void CookieJar::Replace(std::vector<Cookie> cookies, int64_t now) {
  // One pass, for a file of any size: a later cookie of the same identity
  // takes the earlier one's place (or, expired, removes it).
  std::unordered_map<std::string, size_t> at;
  std::vector<std::optional<Cookie>> arrived;
  for (Cookie& cookie : cookies) {
    auto [where, added] = at.try_emplace(Identity(cookie), arrived.size());
    std::optional<Cookie> kept = Keepable(cookie, now) ? std::optional(std::move(cookie)) : std::nullopt;
    if (added) {
      arrived.push_back(std::move(kept));
    } else {
      arrived[where->second] = std::move(kept);
    }
  }
  // The newest within the bounds, as a browser's jar keeps them.
  std::unordered_map<std::string, size_t> per_site;
  std::vector<Held> kept;
  for (auto it = arrived.rbegin(); it != arrived.rend() && kept.size() < kMost; ++it) {
    if (!*it) continue;
    std::string site = sites_.SiteHost((*it)->domain);
    if (per_site[site]++ < kMostPerSite) kept.push_back({std::move(**it), 0, std::move(site)});
  }
  std::reverse(kept.begin(), kept.end());
  arrivals_ = 0;
  for (Held& held : kept) held.created = arrivals_++;
  held_ = std::move(kept);
}

bool CookieJar::IsSameSite(const url::Url& url, const CookieSite& site) const {
  return site.reader_navigation || (site.page && SameSite(sites_, url, *site.page));
}

void CookieJar::Store(const url::Url& url, const CookieSite& site, std::string_view set_cookie, int64_t now) {
  if (!url.Host() || (url.Scheme() != "http" && url.Scheme() != "https")) return;
  const std::string& host = *url.Host();
  Attributes attributes;
  std::optional<Cookie> parsed = ParseSetCookie(set_cookie, now, attributes);
  if (!parsed) return;
  Cookie cookie = std::move(*parsed);
  if (attributes.domain && *attributes.domain != host) {
    // A domain above the host: never a public suffix, and one the host is in.
    cookie.domain = *attributes.domain;
    cookie.host_only = false;
    if (sites_.IsPublicSuffix(cookie.domain) || !DomainMatches(host, cookie)) return;
  } else {
    cookie.domain = host;
    cookie.host_only = true;
  }
  cookie.path = attributes.path.value_or(DefaultPath(url.Pathname()));
  cookie.secure = attributes.secure;
  cookie.http_only = attributes.http_only;
  cookie.same_site = attributes.same_site;
  std::optional<int64_t> expiry = attributes.max_age_expiry ? attributes.max_age_expiry : attributes.expires;
  cookie.expires = expiry ? Clamped(*expiry, now) : 0;
  if (cookie.secure && !IsSecureChannel(url)) return;
  if (text::EqualsIgnoringCase(cookie.same_site, "None") && !cookie.secure) return;
  // A cross-site answer may set only cookies meant to go across sites.
  if (!GoesAcrossSites(cookie) && !IsSameSite(url, site)) return;
  if (!PrefixesHold(cookie)) return;
  Add(std::move(cookie), now);
}

std::string CookieJar::HeaderFor(const url::Url& url, const CookieSite& site, int64_t now) const {
  if (!url.Host() || (url.Scheme() != "http" && url.Scheme() != "https")) return "";
  const std::string& host = *url.Host();
  const std::string path = url.Pathname();
  const bool secure_channel = IsSecureChannel(url);
  const bool same_site = IsSameSite(url, site);
  std::vector<const Held*> going;
  for (const Held& held : held_) {
    const Cookie& c = held.cookie;
    if (Expired(c, now) || !DomainMatches(host, c) || !PathMatch(path, c.path)) continue;
    if ((c.secure && !secure_channel) || (!same_site && !GoesAcrossSites(c))) continue;
    going.push_back(&held);
  }
  // Longer paths first, then the older cookie, as browsers order them.
  std::stable_sort(going.begin(), going.end(), [](const Held* a, const Held* b) {
    if (a->cookie.path.size() != b->cookie.path.size()) return a->cookie.path.size() > b->cookie.path.size();
    return a->created < b->created;
  });
  std::string header;
  for (const Held* held : going) {
    if (!header.empty()) header += "; ";
    if (!held->cookie.name.empty()) header += held->cookie.name + "=";
    header += held->cookie.value;
  }
  return header;
}

std::vector<Cookie> CookieJar::Cookies() const {
  std::vector<Cookie> cookies;
  cookies.reserve(held_.size());
  for (const Held& held : held_) cookies.push_back(held.cookie);
  return cookies;
}

}  // namespace webcrate::fetch
