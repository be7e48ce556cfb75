// When a page is done: the rules by which webcrate tells that the document
// the reader ends up on is quiet, following the page wherever it sends its
// reader, within outer bounds for pages that never go quiet.
#pragma once

#include "capture/browser/page/Interception.h"
#include "capture/browser/page/CurrentDocument.h"
#include "capture/browser/protocol/PageSession.h"

namespace webcrate::browser {

// Runs until the top frame's document is quiet: loaded (or parsed with
// every request it waits on done), no request it waits on in flight, no
// change to its DOM or canvases for a short while, its fonts loaded,
// animations that end ended; then scrolled to its end as a reader scrolls
// it (lazy content, a feed's next pages), back to the top, and quiet
// there by the same rules. Changes that never stop hold it for a short
// while after the load and after the scroll; nothing holds it past the
// outer bounds or `deadline`. A script that
// holds the renderer is ended and the page's scripts turned off.
void SettleDocument(PageSession& page, Interception& interception, const CurrentDocument& document,
                    Clock::time_point deadline);

}  // namespace webcrate::browser
