#include "capture/browser/page/Settle.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

#include "capture/browser/Scripts.h"
#include "capture/browser/page/SettleRules.h"

namespace webcrate::browser {
namespace {

using namespace settle;

enum class Outcome { kQuiet, kWentOn, kHeld };

struct Settling {
  PageSession& page;
  Interception& interception;
  const CurrentDocument& document;
  Clock::time_point outer;  // nothing waits past this
  size_t commits = 0;       // of the document being settled
  size_t navigations = 0;   // asked for when it was committed
};

bool RequestsQuiet(const Interception& interception) {
  return interception.Awaited(kLongLived) == 0 && Clock::now() - interception.LastAwaitedActivity() >= kQuietWindow;
}

// Whether the renderer still answers; a script that never lets go keeps
// it from it.
bool Answers(PageSession& page) {
  try {
    page.Call("Runtime.evaluate", {{"expression", "0"}}, Clock::now() + kAnswerLimit);
    return true;
  } catch (const BrowserError&) {
    return false;
  }
}

// Until the document has loaded, or is parsed with nothing it waits on
// still coming (a script that never arrives keeps the load event away).
Outcome WaitForLoad(Settling& s) {
  Clock::time_point until = std::min(s.outer, s.document.CommittedAt() + kLoadLimit);
  DevToolsSession& session = s.page.Session();
  auto loaded = [&] {
    return s.document.Commits() != s.commits || s.document.Loaded() ||
           (s.document.Parsed() && RequestsQuiet(s.interception));
  };
  while (!session.RunUntil(loaded, std::min(until, Clock::now() + kAnswersAskedEvery))) {
    if (Clock::now() >= until) return Outcome::kQuiet;
    if (!Answers(s.page)) return s.document.Commits() != s.commits ? Outcome::kWentOn : Outcome::kHeld;
  }
  return s.document.Commits() != s.commits ? Outcome::kWentOn : Outcome::kQuiet;
}

struct DocumentState {
  double quiet_for = 0;  // ms since the DOM or a canvas changed
  double ending_in = 0;  // ms until the animations that end have
  double refresh_in = -1;
  bool fonts_loading = false;
};

// What webcrate's world in the document says of it; nullopt while the
// document has no such world (it is being replaced).
std::optional<DocumentState> ReadState(Settling& s) {
  const int context = s.document.Context();
  if (context == 0) return std::nullopt;
  Json value = s.page.Evaluate(context, kSettleStateExpression,
                               Clock::now() + kAnswerLimit);
  if (!value.is_object()) return DocumentState{1e9, 0, -1, false};
  return DocumentState{value.value("quietFor", 0.0), value.value("endingIn", 0.0), value.value("refreshIn", -1.0),
                       value.value("fontsLoading", false)};
}

enum class Verdict { kQuiet, kGiveUp, kWait };

// Whether the document in `state` is quiet, is to be written as it stands
// (change with no end in sight past `busy_until`), or is worth waiting on.
Verdict Judge(const Settling& s, const DocumentState& state, Clock::time_point busy_until) {
  const Clock::time_point now = Clock::now();
  // A refresh the page has already tried (and was refused) is not due.
  const double refresh = s.interception.NavigationsAsked() == s.navigations ? state.refresh_in : -1;
  const double known = std::max(state.ending_in, refresh);
  const bool changing = state.quiet_for < kQuietWindow.count() || state.fonts_loading;
  // Awaited requests are bounded by kLongLived on their own.
  if (!RequestsQuiet(s.interception)) return Verdict::kWait;
  if (!changing && known <= 0 && refresh < 0) return Verdict::kQuiet;
  const Clock::time_point known_end = now + milliseconds(static_cast<int64_t>(known)) + kQuietWindow;
  const bool ends_in_time = (refresh >= 0 || known > 0) && known_end <= s.outer;
  return now >= busy_until && !ends_in_time ? Verdict::kGiveUp : Verdict::kWait;
}

// Until the document is quiet. Change whose end is known (an animation
// that ends, a refresh that is due) is waited for up to the outer bound,
// an awaited request until it is long-lived; other change only until
// `busy_until`. Never quiet before `not_before`.
Outcome WaitForQuiet(Settling& s, Clock::time_point busy_until, Clock::time_point not_before = {}) {
  for (;;) {
    if (s.document.Commits() != s.commits) return Outcome::kWentOn;
    std::optional<DocumentState> state;
    const Clock::time_point asked = Clock::now();
    try {
      state = ReadState(s);
    } catch (const BrowserError&) {
      if (s.document.Commits() != s.commits) return Outcome::kWentOn;
      if (Clock::now() - asked >= kAnswerLimit) return Outcome::kHeld;  // else its world was just replaced
    }
    const Clock::time_point now = Clock::now();
    if (now >= s.outer) return Outcome::kQuiet;
    const Verdict verdict = state ? Judge(s, *state, busy_until) : Verdict::kWait;
    if (verdict == Verdict::kGiveUp || (verdict == Verdict::kQuiet && now >= not_before)) return Outcome::kQuiet;
    s.page.Session().RunUntil([&] { return s.document.Commits() != s.commits; }, now + kPollEvery);
  }
}

struct Turn {
  int steps = 0;        // viewports scrolled down
  bool nudged = false;  // moved up a notch and back at the bottom
  int height = 0;       // the page's height when the turn began
  bool listens = false;  // the page has scroll or wheel listeners
};

// One turn of the wheel (scroll-turn.js); nullopt when nothing is to be
// scrolled, or nothing could be.
std::optional<Turn> TakeTurn(Settling& s, int steps_left, int last_height, bool nudge, Clock::time_point until) {
  const Json arguments = {{"last", last_height}, {"steps", steps_left}, {"nudge", nudge}, {"nudgeBy", kNudgePixels},
                          {"frameWait", kFrameWait.count()}};
  const std::string call = std::string("(") + kScrollTurnScript + ")(" + arguments.dump() + ")";
  Json turn;
  try {
    turn = s.page.Evaluate(s.document.Context(), call, until);
  } catch (const BrowserError&) {
    return std::nullopt;  // gone on, or out of time: the DOM is written as it stands either way
  }
  if (!turn.is_object()) return std::nullopt;
  return Turn{turn.value("steps", 0), turn.value("nudged", false), turn.value("height", 0),
              turn.value("listens", false)};
}

// The stop after a turn, for what it set off (an observer's request, a
// throttled handler's) to start and be done.
Outcome Rest(Settling& s, bool listens) {
  const Clock::time_point now = Clock::now();
  if (listens) return WaitForQuiet(s, now + kFeedPause, now + kFeedPause);
  return WaitForQuiet(s, now + kAfterScroll, now + kQuietWindow);
}

struct Descent {
  Outcome outcome = Outcome::kQuiet;
  bool scrolled = false;  // the page was moved at all
};

// The reader's way to the end: down through the page, and on at its
// bottom while it grows (a feed); a page that watches the scroll is also
// nudged there, again after each nudge that set off a request, so that a
// feed held back by a throttle or an observer asks for its next page.
// Within kMaxScrollSteps viewports and kScrollLimit.
Descent ScrollToTheEnd(Settling& s) {
  const Clock::time_point until = std::min(s.outer, Clock::now() + kScrollLimit);
  Descent descent;
  int steps_left = kMaxScrollSteps;
  int last_height = -1;
  bool nudge = true;
  while (steps_left > 0 && Clock::now() < until && s.document.Context() != 0) {
    const Clock::time_point began = Clock::now();
    std::optional<Turn> turn = TakeTurn(s, steps_left, last_height, nudge, until);
    if (!turn || (turn->steps == 0 && !turn->nudged)) break;  // no longer growing, or at its end
    descent.scrolled = true;
    steps_left -= turn->steps;
    last_height = turn->height;
    descent.outcome = Rest(s, turn->listens);
    if (descent.outcome != Outcome::kQuiet) return descent;
    // A nudge that set nothing off finds a feed at its end.
    nudge = !turn->nudged || s.interception.LastAwaitedActivity() >= began;
  }
  if (s.document.Commits() != s.commits) descent.outcome = Outcome::kWentOn;
  return descent;
}

// The scroll through the page for what it brings in, then back to the
// top, and quiet there by the rules after the load: what the scroll set
// moving (a tween that restarts as its element comes back into view) is
// written once it has ended.
Outcome ScrollDown(Settling& s) {
  const Descent down = ScrollToTheEnd(s);
  if (down.outcome != Outcome::kQuiet || !down.scrolled) return down.outcome;
  try {
    s.page.Evaluate(s.document.Context(), kScrollTopScript, Within(s.outer, kAnswerLimit));
  } catch (const BrowserError&) {
  }
  return WaitForQuiet(s, Clock::now() + kBusyLimit);
}

// While it lasts, what the page asks for is taken for what a scroll
// brought in.
class ScrollRequests {
 public:
  explicit ScrollRequests(Interception& interception) : interception_(interception) {
    interception_.SetScrolling(true);
  }
  ~ScrollRequests() { interception_.SetScrolling(false); }
  ScrollRequests(const ScrollRequests&) = delete;
  ScrollRequests& operator=(const ScrollRequests&) = delete;

 private:
  Interception& interception_;
};

Outcome ScrollThrough(Settling& s) {
  ScrollRequests during(s.interception);
  return ScrollDown(s);
}

// One document from its commit to quiet.
Outcome SettleOne(Settling& s) {
  Outcome loaded = WaitForLoad(s);
  if (loaded != Outcome::kQuiet) return loaded;
  Clock::time_point busy_until = Clock::now() + kBusyLimit;
  Outcome quiet = WaitForQuiet(s, busy_until);
  if (quiet != Outcome::kQuiet) return quiet;
  return ScrollThrough(s);
}

// Ends a script that does not let go of the renderer and turns the page's
// scripts off, so that the DOM as it stands can still be written.
void EndScripts(PageSession& page) {
  // Ending a script is answered at once, between its steps; sent together,
  // the switch-off comes before anything else the page has queued.
  page.CallAll({{"Runtime.terminateExecution", Json::object()},
                {"Emulation.setScriptExecutionDisabled", {{"value", true}}}});
}

}  // namespace

void SettleDocument(PageSession& page, Interception& interception, const CurrentDocument& document,
                    Clock::time_point deadline) {
  Settling s{page, interception, document, std::min(deadline, Clock::now() + kLoadLimit + kSettleLimit)};
  for (;;) {
    s.commits = document.Commits();
    s.navigations = interception.NavigationsAsked();
    Outcome outcome = SettleOne(s);
    if (outcome == Outcome::kWentOn && Clock::now() < s.outer) continue;
    // Once quiet the page stays on this document while it is written.
    interception.StopNavigations();
    if (outcome == Outcome::kHeld) EndScripts(page);
    return;
  }
}

}  // namespace webcrate::browser
