// A page loaded in a browser with scripts on, every request it makes
// answered by webcrate's fetcher, and once it has settled its DOM written
// out as the page's document.
#pragma once

#include <map>
#include <memory>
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

class BrowserProcess;
class DevToolsPipe;

// A browser started once for many pages, one after another: each loads as
// LoadInBrowser loads it, in a browser context of its own (its own
// cookies, storage and cache, as in a fresh profile) that goes when the
// page is written.
class SharedBrowser {
 public:
  // Throws BrowserError when the browser cannot be started.
  SharedBrowser(const os::Settings& settings, os::CleanUp* clean_up);
  ~SharedBrowser();
  SharedBrowser(const SharedBrowser&) = delete;
  SharedBrowser& operator=(const SharedBrowser&) = delete;

  // As LoadInBrowser, in this browser.
  std::map<std::string, fetch::Response> Load(const url::Url& page, fetch::Fetcher& fetcher,
                                               InterceptionLimits limits, Clock::time_point deadline);
  // False once the browser has ended, or a page's load failed in a way
  // that may leave it in doubt: start another for the next page.
  bool Usable() const { return usable_; }

 private:
  const os::Settings& settings_;
  std::unique_ptr<BrowserProcess> process_;
  std::unique_ptr<DevToolsPipe> pipe_;
  bool usable_ = true;
};

}  // namespace webcrate::browser
