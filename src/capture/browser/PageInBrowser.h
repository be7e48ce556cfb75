// A page loaded in a browser with scripts on, every request it makes
// answered by webcrate's fetcher, and once it has settled its DOM written
// out as the page's document.
#pragma once

#include <map>
#include <string>

#include "capture/browser/protocol/BrowserClock.h"
#include "capture/browser/page/InterceptionLimits.h"
#include "capture/fetch/Fetcher.h"
#include "capture/url/Url.h"
#include "os/CleanUp.h"
#include "os/Settings.h"

namespace webcrate::browser {

// Starts the browser, loads `page` (an address the user gave, without
// fragment), lets it settle and ends the browser, all by `deadline`.
// Returns every response the browser was handed, keyed as the crawl keys
// resources; the page's own holds the serialized DOM (UTF-8 HTML) when the
// page is an HTML document, else what the server sent, and a page that
// could not be fetched keeps its failed response. Throws BrowserError when
// the browser cannot be started, crashes or stops answering. The browser is
// settings.browser, seen with settings.languages; `clean_up` (may be null)
// is told of what it leaves on the system while it runs.
std::map<std::string, fetch::Response> LoadInBrowser(const url::Url& page, const os::Settings& settings,
                                                     os::CleanUp* clean_up, fetch::Fetcher& fetcher,
                                                     InterceptionLimits limits, Clock::time_point deadline);

}  // namespace webcrate::browser
