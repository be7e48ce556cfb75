// One cookie jar in browser mode: the browser's. The file's cookies are put
// into it before the page loads; every request the browser makes goes out
// with the Cookie header the browser composed for it (its own cookies, the
// file's, and those the page's scripts set); the servers' Set-Cookie
// answers reach it with the responses it is handed; and once the page has
// settled, its cookies go to the fetcher for the crawl that follows.
#pragma once

#include <vector>

#include "capture/browser/protocol/DevToolsSession.h"
#include "capture/fetch/Cookie.h"
#include "capture/fetch/Fetcher.h"

namespace webcrate::browser {

// Network.setCookies for `cookies` (HttpOnly ones stay HttpOnly).
void PutCookiesInBrowser(DevToolsSession& session, const std::string& session_id,
                         const std::vector<fetch::Cookie>& cookies, Clock::time_point until);

// Every cookie the browser holds, and only those, into the fetcher's jar.
void CopyBrowserCookies(DevToolsSession& session, const std::string& session_id, fetch::Fetcher& fetcher,
                        Clock::time_point until);

// What the browser sends with a paused request (Fetch.requestPaused's
// request.headers) that says who it is and whom it knows, onto `request`:
// its Cookie header, and its User-Agent, Accept-Language and client hints.
// The browser follows redirects itself, so each hop brings its own.
void TakeBrowserHeaders(const Json& headers, fetch::Request& request);

// A cookie as the protocol describes it (Network.Cookie), in webcrate's
// terms; exposed for the tests.
fetch::Cookie CookieFromBrowser(const Json& cookie);
Json CookieForBrowser(const fetch::Cookie& cookie);

}  // namespace webcrate::browser
