#include "capture/Capture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "Failure.h"
#include "capture/Assembly.h"
#include "capture/browser/protocol/BrowserError.h"
#include "capture/browser/PageInBrowser.h"
#include "capture/fetch/AcceptLanguage.h"
#include "capture/fetch/CookieDomain.h"
#include "capture/fetch/CookieFile.h"
#include "capture/Crawl.h"
#include "capture/RootAddress.h"

namespace webcrate::capture {

namespace {

// A file exported from another site, or for another host name of this one,
// would otherwise leave a user wondering why the archive shows a login form.
void NoteWhenNoCookieFor(const url::Url& root, const CaptureOptions& options) {
  const std::vector<fetch::Cookie>& cookies = options.fetch.cookies;
  const std::string host = root.Host().value_or("");
  if (options.settings.cookie_file.empty() ||
      std::any_of(cookies.begin(), cookies.end(), [&](const auto& c) { return fetch::DomainMatches(host, c); }))
    return;
  std::fprintf(stderr, "webcrate: note: the cookie file %s holds no cookie for %s; the page is fetched without a login\n",
               options.settings.cookie_file.c_str(), host.c_str());
}

}  // namespace

CaptureOptions WithSettingsRead(const CaptureOptions& given) {
  CaptureOptions options = given;
  if (!options.settings.cookie_file.empty()) {
    try {
      options.fetch.cookies = fetch::ReadCookieFile(options.settings.cookie_file);
    } catch (const fetch::CookieFileError& error) {
      throw Failure(FailureNumber::kCookieFile, options.settings.cookie_file,
                    std::string(error.what()) +
                        (error.Unreadable() ? "; name a readable cookie file, or none"
                                            : "; export the cookies again from the browser, as a Netscape "
                                              "cookies.txt file or as JSON"));
    }
  }
  if (options.fetch.accept_language.empty() && !options.settings.languages.empty())
    options.fetch.accept_language = fetch::AcceptLanguageHeader(options.settings.languages);
  return options;
}

// The crawl takes the very responses the browser was handed; the whole
// within the one capture deadline.
std::vector<std::unique_ptr<Resource>> CaptureInBrowser(const url::Url& root, const CaptureOptions& options,
                                                        os::CleanUp* clean_up, fetch::Fetcher& fetcher,
                                                        browser::SharedBrowser* shared) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point deadline = Clock::now() + options.capture_deadline;
  std::map<std::string, fetch::Response> fetched;
  try {
    // A page may send its reader on as often as a server may redirect.
    const size_t hops = static_cast<size_t>(std::max(0L, options.fetch.max_redirects));
    const browser::InterceptionLimits limits{options.max_resource_bytes, options.max_resources, hops,
                                             options.fetch.max_redirects};
    fetched = shared ? shared->Load(root, fetcher, limits, deadline)
                     : browser::LoadInBrowser(root, options.settings, clean_up, fetcher, limits, deadline);
  } catch (const browser::PageCrashed& error) {
    throw Failure(FailureNumber::kPageCrashedBrowser, root.HrefWithoutCredentials(),
                  error.How() + "; a reader's browser would show the page's tab as crashed; without "
                                "WEBCRATE_BROWSER the page is archived as its server sends it");
  } catch (const browser::BrowserError& error) {
    throw Failure(FailureNumber::kBrowser, os::kBrowserVariable, error.what());
  }
  CaptureOptions rest = options;
  rest.capture_deadline = std::max(std::chrono::milliseconds(0),
                                   std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
  return Crawl(rest, fetcher, std::move(fetched)).Run(root);
}

CapturedPage CapturePage(const std::string& address, const CaptureOptions& given, os::CleanUp* clean_up) {
  url::Url root = ParseRootAddress(address);
  const CaptureOptions options = WithSettingsRead(given);
  NoteWhenNoCookieFor(root, options);
  std::vector<std::unique_ptr<Resource>> resources;
  if (options.settings.browser.empty()) {
    resources = Crawl(options).Run(root);
  } else {
    fetch::Fetcher fetcher(options.fetch, options.settings);
    resources = CaptureInBrowser(root, options, clean_up, fetcher);
  }
  return Assemble(resources, options.fetch.max_total_bytes);
}

}  // namespace webcrate::capture
