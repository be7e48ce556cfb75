#include "capture/browser/identity/CookieBridge.h"

#include <cmath>

#include "capture/text/Ascii.h"

namespace webcrate::browser {

Json CookieForBrowser(const fetch::Cookie& cookie) {
  Json described = {{"name", cookie.name},   {"value", cookie.value},        {"path", cookie.path},
                    {"secure", cookie.secure}, {"httpOnly", cookie.http_only}};
  if (cookie.host_only) {
    // A domain makes a domain cookie; an address sets one for its host only.
    described["url"] = std::string(cookie.secure ? "https://" : "http://") + cookie.domain + cookie.path;
  } else {
    described["domain"] = "." + cookie.domain;
  }
  if (cookie.expires != 0) described["expires"] = static_cast<double>(cookie.expires);
  if (!cookie.same_site.empty()) described["sameSite"] = cookie.same_site;
  return described;
}

fetch::Cookie CookieFromBrowser(const Json& cookie) {
  fetch::Cookie out;
  out.name = cookie.value("name", "");
  out.value = cookie.value("value", "");
  std::string domain = cookie.value("domain", "");
  out.host_only = !domain.starts_with('.');
  out.domain = text::ToLower(out.host_only ? domain : domain.substr(1));
  out.path = cookie.value("path", "/");
  out.secure = cookie.value("secure", false);
  out.http_only = cookie.value("httpOnly", false);
  double expires = cookie.value("expires", -1.0);
  out.expires = cookie.value("session", false) || expires <= 0 ? 0 : static_cast<int64_t>(std::floor(expires));
  out.same_site = cookie.value("sameSite", "");
  return out;
}

void PutCookiesInBrowser(DevToolsSession& session, const std::string& session_id,
                         const std::vector<fetch::Cookie>& cookies, Clock::time_point until) {
  if (cookies.empty()) return;
  Json described = Json::array();
  for (const fetch::Cookie& cookie : cookies) described.push_back(CookieForBrowser(cookie));
  session.Call("Network.setCookies", {{"cookies", std::move(described)}}, until, session_id);
}

void CopyBrowserCookies(DevToolsSession& session, const std::string& session_id, fetch::Fetcher& fetcher,
                        Clock::time_point until) {
  Json held = session.Call("Network.getAllCookies", Json::object(), until, session_id);
  std::vector<fetch::Cookie> cookies;
  for (const Json& cookie : held.value("cookies", Json::array())) {
    if (cookie.is_object()) cookies.push_back(CookieFromBrowser(cookie));
  }
  // The browser's jar is the jar: what it dropped (a logout) goes too.
  fetcher.ReplaceCookies(std::move(cookies));
}

void TakeBrowserHeaders(const Json& headers, fetch::Request& request) {
  request.cookie_header = "";  // the browser sends none: neither does the fetcher
  for (auto it = headers.begin(); it != headers.end(); ++it) {
    if (!it.value().is_string()) continue;
    const std::string name = text::ToLower(it.key());
    const std::string& value = it.value().get_ref<const std::string&>();
    if (value.find_first_of("\r\n") != std::string::npos) continue;
    if (name == "cookie") {
      request.cookie_header = value;
    } else if (name == "user-agent" || name == "accept-language" || name.starts_with("sec-ch-ua")) {
      request.headers.push_back(it.key() + ": " + value);
    }
  }
}

}  // namespace webcrate::browser
