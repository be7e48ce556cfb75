// One identity in browser mode: the browser's own User-Agent, with
// "HeadlessChrome" read as "Chrome", in navigator.userAgent, and in what
// the fetcher sends; client hints (navigator.userAgentData and the
// sec-ch-ua headers) that name Chromium; the reader's languages in
// navigator.languages and Accept-Language.
#pragma once

#include <string>
#include <vector>

#include "capture/browser/protocol/DevToolsSession.h"
#include "capture/fetch/Fetcher.h"

namespace webcrate::browser {

// Network.setUserAgentOverride's parameters.
struct BrowserIdentity {
  Json override_params;
};

// Reads the browser's identity through the page `session_id` (not yet
// navigated), overrides it there and gives the fetcher the same
// User-Agent for the requests it makes of its own.
BrowserIdentity TakeOnIdentity(DevToolsSession& session, const std::string& session_id,
                               const std::vector<std::string>& languages, fetch::Fetcher& fetcher,
                               Clock::time_point until);

// The same override for a target attached later (a worker, a frame in a
// process of its own), before it runs.
void ApplyIdentity(DevToolsSession& session, const std::string& session_id, const BrowserIdentity& identity);

// The User-Agent with every "HeadlessChrome" read as "Chrome". Exposed for
// the tests.
std::string WithoutHeadless(std::string user_agent);

}  // namespace webcrate::browser
