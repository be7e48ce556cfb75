// The page's own target in the browser: its dialogs answered, a renderer
// that crashes ending the capture with what the browser says of it
// (recorded by the event, raised by the session's wait it came during),
// and windows the page opens closed, since only the page itself is
// archived.
#pragma once

#include <string>

#include "capture/browser/protocol/BrowserError.h"
#include "capture/browser/protocol/DevToolsSession.h"

namespace webcrate::browser {

// Watches `target_id` (the page) and the targets it opens; must be called
// before the browser's targets are discovered (see DiscoverTargetsCommands).
void WatchPageTarget(DevToolsSession& session, const std::string& target_id);

// The browser-wide commands that make it report targets as they come and
// go, and refuse downloads.
std::vector<std::pair<std::string, Json>> DiscoverTargetsCommands();

// What the page asks of its reader, answered as a reader who closes each
// question would: an alert closed, a confirm cancelled, a prompt left
// empty (null), and leaving the page always allowed, so nothing waits.
void AnswerDialogs(DevToolsSession& session);

// What to tell the user of a crash the browser reported with `status` and
// `code`.
std::string CrashDescription(const std::string& status, int code);

}  // namespace webcrate::browser
