// What the page asks of its reader, answered as a reader who closes each
// question would: an alert closed, a confirm cancelled, a prompt left
// empty (null), and leaving the page always allowed, so nothing waits.
#pragma once

#include "capture/browser/DevToolsSession.h"

namespace webcrate::browser {

void AnswerDialogs(DevToolsSession& session);

}  // namespace webcrate::browser
