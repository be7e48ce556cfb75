// The capture engine: fetches a page and every resource it needs to
// display, in parallel, and returns them as the parts of an archive.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "capture/CaptureOptions.h"
#include "capture/CapturedPage.h"
#include "capture/Resource.h"
#include "capture/fetch/Fetcher.h"
#include "capture/url/Url.h"
#include "os/CleanUp.h"

namespace webcrate::capture {

// Throws Failure when the address is not usable or the page itself cannot
// be fetched. Resources that fail are left out. `clean_up` (may be null) is
// told of what a browser leaves on the system while it runs.
CapturedPage CapturePage(const std::string& address, const CaptureOptions& options, os::CleanUp* clean_up);

// The pieces of CapturePage, for a run that captures many pages with what
// they share.

// `given` with what the run's settings name read in: the cookie file, read
// once and before anything is fetched, and the reader's languages. Throws
// Failure when the cookie file cannot be used.
CaptureOptions WithSettingsRead(const CaptureOptions& given);

// The page as the browser the settings name built it, then the crawl for
// what its DOM references, all fetched with `fetcher` (its cookie jar is
// the browser's, and holds the browser's at the end). Throws Failure as
// CapturePage does.
std::vector<std::unique_ptr<Resource>> CaptureInBrowser(const url::Url& root, const CaptureOptions& options,
                                                        os::CleanUp* clean_up, fetch::Fetcher& fetcher);

}  // namespace webcrate::capture
