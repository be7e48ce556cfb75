#include "capture/browser/Settle.h"

#include <algorithm>
#include <chrono>
#include <string>

namespace webcrate::browser {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Outer bounds, for pages that never settle (endless timers, polling,
// animations): past them the DOM is written as it stands.
constexpr seconds kLoadLimit{10};    // from a document's commit to its load
constexpr seconds kSettleLimit{10};  // from the first load to the DOM being written
constexpr seconds kScrollLimit{4};
// Change with no end in sight holds the capture this long after a load.
constexpr milliseconds kBusyLimit{2000};
// Quiet: no awaited request and no change to the document for this long.
constexpr milliseconds kQuietWindow{100};
// A request open this long is one the page lives with (a long poll, a
// script that never comes); a slow answer short of it is waited for.
constexpr milliseconds kLongLived{2500};
constexpr milliseconds kPollEvery{25};
constexpr seconds kAnswerLimit{1};  // a renderer silent this long is held by a script
constexpr milliseconds kAfterScroll{300};
constexpr int kMaxScrollSteps = 100;

// Scrolls down from FROM a viewport at a time, at most STEPS times, a
// frame at each stop so that lazy images and observers see it; returns how
// far it went, or null for a page with nothing lazy and nothing watching
// the scroll, which is left where it is.
constexpr const char* kScrollDownScript = R"js((async () => {
  if (typeof webcrateSettleState === 'function' && !webcrateSettleState().lazy) return null;
  const frame = () => Promise.race([new Promise((done) => setTimeout(done, 50)),
    new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)))]);
  const page = document.scrollingElement || document.documentElement;
  let y = FROM;
  let steps = 0;
  while (steps < STEPS && y + innerHeight < page.scrollHeight) {
    y += innerHeight;
    ++steps;
    scrollTo(0, y);
    await frame();
  }
  return { steps, reached: y };
})())js";
// Back to the top, where a reader opens the archive.
constexpr const char* kScrollTopScript = R"js((async () => {
  scrollTo(0, 0);
  await new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));
  return true;
})())js";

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
  while (!session.RunUntil(loaded, std::min(until, Clock::now() + milliseconds(250)))) {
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

std::string WithNumbers(std::string script, int from, int steps) {
  script.replace(script.find("FROM"), 4, std::to_string(from));
  script.replace(script.find("STEPS"), 5, std::to_string(steps));
  return script;
}

// The scroll through the page for lazy content: down to the bottom, quiet,
// and down again while the page grows (a feed), within kMaxScrollSteps
// viewports and kScrollLimit; then back to the top and quiet again.
Outcome ScrollDown(Settling& s) {
  const Clock::time_point until = std::min(s.outer, Clock::now() + kScrollLimit);
  int from = 0;
  int steps_left = kMaxScrollSteps;
  bool scrolled = false;
  while (steps_left > 0 && Clock::now() < until && s.document.Context() != 0) {
    Json down;
    try {
      down = s.page.Evaluate(s.document.Context(), WithNumbers(kScrollDownScript, from, steps_left), until);
    } catch (const BrowserError&) {
      break;  // gone on, or out of time: the DOM is written as it stands either way
    }
    if (!down.is_object() || down.value("steps", 0) <= 0) break;
    scrolled = true;
    steps_left -= down.value("steps", 0);
    from = down.value("reached", 0);
    // What the last stop set off (an observer's request) gets a moment to start.
    Outcome quiet = WaitForQuiet(s, Clock::now() + kAfterScroll, Clock::now() + kQuietWindow);
    if (quiet != Outcome::kQuiet) return quiet;
  }
  if (s.document.Commits() != s.commits) return Outcome::kWentOn;
  if (!scrolled) return Outcome::kQuiet;
  try {
    s.page.Evaluate(s.document.Context(), kScrollTopScript, Within(s.outer, kAnswerLimit));
  } catch (const BrowserError&) {
  }
  return WaitForQuiet(s, Clock::now() + kAfterScroll);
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
