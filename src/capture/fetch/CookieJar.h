// The run's cookies, and the one rule for which of them go with a request:
// a browser's (RFC 6265bis): domain, path, Secure, expiry and SameSite, a
// request's site being its scheme and registrable domain. The servers'
// Set-Cookie answers are stored by the same rules a browser stores them by.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/fetch/Cookie.h"
#include "capture/fetch/Site.h"
#include "capture/url/Url.h"

namespace webcrate::fetch {

// Whom a request is made for, as the SameSite rule judges it.
struct CookieSite {
  // The page the reader asked for, on every hop: a navigation the reader
  // makes is same-site wherever it leads.
  bool reader_navigation = false;
  // Otherwise the address of the page (its top-level document) the request
  // is for: a request to another site than its, or for no page, is
  // cross-site and carries only SameSite=None cookies.
  std::optional<url::Url> page;
};

class CookieJar {
 public:
  explicit CookieJar(const PublicSuffixList& sites) : sites_(sites) {}

  // Takes `cookie` as it stands (from the user's file or a browser's jar),
  // in place of one of the same name, domain and path. A jar keeps at most
  // a browser's number of cookies, per site and in all; the oldest go.
  void Add(Cookie cookie, int64_t now);
  // Forgets every cookie and holds `cookies` instead, the later of two of
  // the same identity winning; in time linear in their number.
  void Replace(std::vector<Cookie> cookies, int64_t now);

  // One Set-Cookie header's value, answered to a request for `url` made
  // for `site`, stored or refused as a browser would.
  void Store(const url::Url& url, const CookieSite& site, std::string_view set_cookie, int64_t now);

  // The Cookie header's value for a request for `url` made for `site`, at
  // `now` (seconds since the epoch); "" when no cookie goes.
  std::string HeaderFor(const url::Url& url, const CookieSite& site, int64_t now) const;

  // Whether a request for `url` made for `site` is same-site.
  bool IsSameSite(const url::Url& url, const CookieSite& site) const;

  // What the jar holds, oldest first.
  std::vector<Cookie> Cookies() const;

 private:
  struct Held {
    Cookie cookie;
    uint64_t created = 0;  // order of arrival: older cookies go first
    std::string site;      // of its domain, for the bound per site
  };
  bool Keepable(const Cookie& cookie, int64_t now) const;

  const PublicSuffixList& sites_;
  std::vector<Held> held_;
  uint64_t arrivals_ = 0;
};

// Whether a cookie may go over plain http to `url`: https, and the
// addresses a browser trusts as its own machine (127.0.0.0/8, ::1,
// localhost and *.localhost).
bool IsSecureChannel(const url::Url& url);

}  // namespace webcrate::fetch
