// The rules by which webcrate tells that a page is done, in one place: the
// outer bounds, what counts as quiet, which requests the page waits on
// (not long-lived ones, polling or event streams), and how the scroll
// through it stops. Settle and Interception read them here, and the page
// scripts are handed the numbers they need from here as arguments.
#pragma once

#include <chrono>
#include <string_view>

namespace webcrate::browser::settle {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Outer bounds, for pages that never settle (endless timers, polling,
// animations): past them the DOM is written as it stands.
inline constexpr seconds kLoadLimit{10};    // from a document's commit to its load
inline constexpr seconds kSettleLimit{10};  // from the first load to the DOM being written
// Change with no end in sight holds the capture this long after a load.
inline constexpr milliseconds kBusyLimit{2000};
// Quiet: no awaited request and no change to the document for this long.
inline constexpr milliseconds kQuietWindow{100};
inline constexpr milliseconds kPollEvery{25};
inline constexpr seconds kAnswerLimit{1};  // a renderer silent this long is held by a script
// While a document loads, whether its renderer still answers is asked this often.
inline constexpr milliseconds kAnswersAskedEvery{250};

// A request open this long is one the page lives with (a long poll, a
// script that never comes); a slow answer short of it is waited for.
inline constexpr milliseconds kLongLived{2500};
// Event streams are open for good, and a path asked for a third time
// (unless a scroll asked for it: a feed) is polled: neither is something
// the page waits on to be finished. `asked_before` counts the earlier
// requests to the same path (scheme, host, port and path, no query).
inline constexpr std::string_view kEventStreamType = "EventSource";
inline constexpr int kPolledFrom = 2;  // earlier requests to the path
inline bool Awaited(std::string_view resource_type, int asked_before) {
  return resource_type != kEventStreamType && asked_before < kPolledFrom;
}

// The scroll through the page for what it brings in (lazy images, what
// observers load, a feed) goes at most this far and lasts at most this long.
inline constexpr int kMaxScrollSteps = 100;  // viewports
inline constexpr seconds kScrollLimit{4};
// A stop on a page without scroll listeners (lazy images, observers) ends
// when it is quiet, or when change goes on this long.
inline constexpr milliseconds kAfterScroll{300};
// A stop on a page with scroll listeners lasts this long: past the 200 ms
// that scroll handlers are commonly throttled to (infinite-scroll's
// default) and the 250-300 ms of common debounces, so that a handler held
// back by one has run, and asked for what it asks for, before the stop ends.
inline constexpr milliseconds kFeedPause{400};
// At the bottom a reader's wheel moves the page a notch (what one step of
// chromium's wheel scrolls) up and back, which runs scroll handlers there
// and shows an end-of-feed marker to its observer again.
inline constexpr int kNudgePixels = 100;
// Each stop of a turn waits a frame, or this long where no frame comes (a
// page in the background).
inline constexpr milliseconds kFrameWait{50};

}  // namespace webcrate::browser::settle
