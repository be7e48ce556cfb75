#include "capture/browser/PageInBrowser.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "capture/browser/BrowserError.h"
#include "capture/browser/BrowserIdentity.h"
#include "capture/browser/BrowserProcess.h"
#include "capture/browser/ClosedShadowRoots.h"
#include "capture/browser/CookieBridge.h"
#include "capture/browser/DevToolsPipe.h"
#include "capture/browser/MadeSheets.h"
#include "capture/browser/Scripts.h"
#include "capture/text/Ascii.h"
#include "capture/url/PercentEncode.h"

namespace webcrate::browser {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// How long each step may take. A page that never settles (endless timers,
// polling, animations) is written as it stands when these run out.
constexpr seconds kStartLimit{10};    // until the browser answers at all
constexpr seconds kCommandLimit{10};  // a command that does not wait for the page
constexpr seconds kLoadLimit{10};     // from navigation to the load event
constexpr seconds kSettleLimit{10};   // from load to the DOM being written
constexpr seconds kScrollLimit{4};
constexpr milliseconds kQuiet{500};  // no request in flight for this long
constexpr seconds kAnswerLimit{1};    // a renderer silent this long is held by a script
constexpr int kMaxScrollSteps = 100;
constexpr size_t kMaxAddedFonts = 1000;
constexpr size_t kMaxSheetBytes = size_t{32} << 20;  // of stylesheet text handed to the serializer
constexpr const char* kFontBinding = "webcrateFontAdded";

// Scrolls through the page a viewport at a time, so that lazy images and
// observers fire, then back to the top, where a reader opens the archive.
constexpr const char* kScrollScript = R"js((async () => {
  const pause = () => new Promise((done) => setTimeout(done, 100));
  const page = document.scrollingElement || document.documentElement;
  for (let step = 0; step < STEPS && (step + 1) * innerHeight < page.scrollHeight; ++step) {
    scrollTo(0, (step + 1) * innerHeight);
    await pause();
  }
  scrollTo(0, 0);
  await pause();
  return true;
})())js";

Clock::time_point Within(Clock::time_point deadline, Clock::duration limit) {
  return std::min(deadline, Clock::now() + limit);
}

class PageSession {
 public:
  PageSession(DevToolsSession& session, const std::string& id, Clock::time_point deadline)
      : session_(session), id_(id), deadline_(deadline) {}

  Json Call(const std::string& method, Json params, Clock::time_point until) {
    return session_.Call(method, std::move(params), std::min(until, deadline_), id_);
  }
  Json Call(const std::string& method, Json params = Json::object()) {
    return Call(method, std::move(params), Within(deadline_, kCommandLimit));
  }
  std::vector<Json> CallAll(const std::vector<std::pair<std::string, Json>>& commands) {
    return session_.CallAll(commands, Within(deadline_, kCommandLimit), id_);
  }

  // The value of `expression` in the world `context`, a promise's once
  // settled. Throws BrowserError when it throws or is not done by `until`.
  Json Evaluate(int context, const std::string& expression, Clock::time_point until) {
    Json result = Call("Runtime.evaluate",
                       {{"expression", expression}, {"contextId", context}, {"awaitPromise", true},
                        {"returnByValue", true}},
                       until);
    ThrowOnException(result, expression.substr(0, 40));
    return result["result"].value("value", Json());
  }

  static void ThrowOnException(const Json& result, const std::string& what) {
    if (!result.contains("exceptionDetails")) return;
    const Json& details = result["exceptionDetails"];
    std::string text = details.value("text", std::string("an exception"));
    if (details.contains("exception")) text += ": " + details["exception"].value("description", std::string());
    throw BrowserError("a script of webcrate's failed in the browser (" + what + "): " + text);
  }

 private:
  DevToolsSession& session_;
  std::string id_;
  Clock::time_point deadline_;
};

// Waits, up to `until`, for a moment in which no request has been in
// flight for kQuiet.
void WaitForQuiet(DevToolsSession& session, const Interception& interception, Clock::time_point until) {
  session.RunUntil(
      [&] { return interception.InFlight() == 0 && Clock::now() - interception.LastActivity() >= kQuiet; }, until);
}

// A script that never lets go of the renderer (a loop without end) would
// leave it answering nothing more: such scripts are ended and the page's
// scripts turned off, so that the DOM as it stands can still be written.
void StopScriptsThatHoldThePage(PageSession& page) {
  try {
    page.Call("Runtime.evaluate", {{"expression", "0"}}, Clock::now() + kAnswerLimit);
    return;
  } catch (const BrowserError&) {
  }
  // Ending a script is answered at once, between its steps; sent together,
  // the switch-off comes before anything else the page has queued.
  page.CallAll({{"Runtime.terminateExecution", Json::object()},
                {"Emulation.setScriptExecutionDisabled", {{"value", true}}}});
}

// Steps that only help the page settle: one that runs out of time is
// passed over, since the DOM is written as it stands either way.
void TrySettling(PageSession& page, int context, const std::string& expression, Clock::time_point until) {
  try {
    page.Evaluate(context, expression, until);
  } catch (const BrowserError&) {
  }
}

// After the load: quiet, the fonts, a scroll through the page and quiet
// again, all within kSettleLimit.
void Settle(DevToolsSession& session, PageSession& page, const Interception& interception, int context,
            Clock::time_point deadline) {
  Clock::time_point settled = Within(deadline, kSettleLimit);
  WaitForQuiet(session, interception, settled);
  TrySettling(page, context, "document.fonts.ready.then(() => true)", settled);
  std::string scroll = kScrollScript;
  scroll.replace(scroll.find("STEPS"), 5, std::to_string(kMaxScrollSteps));
  TrySettling(page, context, scroll, std::min(settled, Within(deadline, kScrollLimit)));
  WaitForQuiet(session, interception, settled);
  TrySettling(page, context, "document.fonts.ready.then(() => true)", settled);
}

// Writes the document of the world `context` out, handing the serializer
// the closed shadow roots of `frame` (found in `document`, the pierced tree).
// The text of every stylesheet the browser was handed, by address, so the
// serializer can tell one whose rules a script changed.
Json SheetTexts(const std::map<std::string, fetch::Response>& responses) {
  Json sheets = Json::object();
  size_t bytes = 0;
  for (const auto& [key, response] : responses) {
    if (response.outcome != fetch::Outcome::kOk || !text::StartsWithIgnoringCase(response.content_type, "text/css")) {
      continue;
    }
    if ((bytes += response.body.size()) > kMaxSheetBytes) break;
    std::optional<url::Url> address = url::Url::Parse(key);
    if (address) address->ClearCredentials();
    sheets[address ? address->Href() : key] = response.body;
  }
  return sheets;
}

std::string Serialize(PageSession& page, int context, const std::string& fetched_url, const Json& fonts,
                      const Json& sheets, const Json& made, const Json& document, const std::string& frame) {
  Json arguments = Json::array({{{"value", fetched_url}}, {{"value", fonts}}, {{"value", sheets}}, {{"value", made}}});
  std::vector<std::pair<std::string, Json>> resolve;
  for (const ClosedShadowRoot& closed : FindClosedShadowRoots(document.value("root", Json::object()))) {
    if (closed.frame != frame) continue;
    for (int64_t node : {closed.host, closed.root}) {
      resolve.emplace_back("DOM.resolveNode", Json{{"backendNodeId", node}, {"executionContextId", context}});
    }
  }
  for (const Json& object : page.CallAll(resolve)) {
    arguments.push_back({{"objectId", object.value("object", Json::object()).value("objectId", std::string())}});
  }
  Json self = page.Call("Runtime.evaluate", {{"expression", "document"}, {"contextId", context}});
  Json result = page.Call("Runtime.callFunctionOn", {{"functionDeclaration", kSerializerScript},
                                                     {"objectId", self["result"].value("objectId", std::string())},
                                                     {"arguments", std::move(arguments)},
                                                     {"returnByValue", true}});
  PageSession::ThrowOnException(result, "serializing the DOM");
  const Json& value = result["result"]["value"];
  if (!value.is_string()) throw BrowserError("serializing the DOM gave no text");
  return value.get<std::string>();
}

struct Frame {
  std::string id;
  std::string url;
};

// Every frame below `tree` (a Page.FrameTree), outer ones first.
void ChildFrames(const Json& tree, std::vector<Frame>& out, int depth = 0) {
  if (depth > 32) return;
  for (const Json& child : tree.value("childFrames", Json::array())) {
    const Json& frame = child.value("frame", Json::object());
    out.push_back({frame.value("id", ""), frame.value("url", "")});
    ChildFrames(child, out, depth + 1);
  }
}

// A frame's document as the browser built it, put in place of what its
// server sent under every address that led there. A frame that cannot be
// written (gone meanwhile, not HTML, an about: or srcdoc document) keeps
// what was fetched.
void SerializeFrames(PageSession& page, const Json& document, const Json& sheets, const Json& made,
                     const std::vector<Frame>& frames,
                     std::map<std::string, fetch::Response>& responses, Clock::time_point deadline) {
  for (const Frame& frame : frames) {
    std::optional<url::Url> address = url::Url::Parse(frame.url);
    if (!address || (address->Scheme() != "http" && address->Scheme() != "https" && address->Scheme() != "file")) {
      continue;
    }
    address->SetFragment(std::nullopt);
    std::vector<fetch::Response*> served;
    for (auto& [key, response] : responses) {
      std::optional<url::Url> final_url = url::Url::Parse(response.final_url);
      if (!final_url || response.outcome != fetch::Outcome::kOk) continue;
      final_url->ClearCredentials();
      if (final_url->Href() == address->Href()) served.push_back(&response);
    }
    if (served.empty()) continue;
    std::string html;
    try {
      Json world = page.Call("Page.createIsolatedWorld", {{"frameId", frame.id}, {"worldName", "webcrate"}});
      const int context = world.value("executionContextId", 0);
      if (page.Evaluate(context, "document.contentType", Within(deadline, kCommandLimit)) != "text/html") continue;
      html = Serialize(page, context, address->Href(), Json::array(), sheets, made, document, frame.id);
    } catch (const BrowserError&) {
      return;  // the page has gone on or the browser stopped answering: the rest keep what was fetched
    }
    for (fetch::Response* response : served) {
      response->body = html;
      response->content_type = "text/html; charset=utf-8";
      response->headers.clear();
    }
  }
}

}  // namespace

std::map<std::string, fetch::Response> LoadInBrowser(const url::Url& page_url, const BrowserOptions& options,
                                                     fetch::Fetcher& fetcher, InterceptionLimits limits,
                                                     Clock::time_point deadline) {
  BrowserProcess process(options.executable, options.leftovers);
  DevToolsPipe pipe(process.WriteDescriptor(), process.ReadDescriptor());
  DevToolsSession session(pipe, fetcher, [&] { return process.EndedWithin(1000); });
  session.SetDeadline(deadline);
  PageAddress address{page_url.Href(), page_url.HrefWithoutCredentials(), url::PercentDecode(page_url.Password())};
  Interception interception(session, fetcher, address, limits);

  Json target;
  try {
    target = session.Call("Target.createTarget", {{"url", "about:blank"}}, Within(deadline, kStartLimit));
  } catch (const BrowserError& error) {
    std::string log = process.LogTail();
    throw BrowserError(std::string(error.what()) + "; is \"" + options.executable + "\" a Chromium-family browser?" +
                       (log.empty() ? "" : " It said: " + log));
  }
  Json attached = session.Call("Target.attachToTarget", {{"targetId", target.value("targetId", "")}, {"flatten", true}},
                               Within(deadline, kCommandLimit));
  PageSession page(session, attached.value("sessionId", ""), deadline);
  const std::string page_session = attached.value("sessionId", "");

  const BrowserIdentity identity =
      TakeOnIdentity(session, page_session, options.languages, fetcher, Within(deadline, kCommandLimit));
  bool loaded = false;
  session.OnEvent("Page.loadEventFired", [&](const Json&, const std::string& id) { loaded |= id == page_session; });
  session.OnEvent("Inspector.targetCrashed", [](const Json&, const std::string&) {
    throw BrowserError("the browser's page crashed during the capture");
  });
  // Workers and frames in processes of their own are paused until their
  // requests too are intercepted.
  session.OnEvent("Target.attachedToTarget", [&](const Json& params, const std::string&) {
    std::string child = params.value("sessionId", "");
    ApplyIdentity(session, child, identity);
    session.Post("Fetch.enable", {{"patterns", Json::array({{{"urlPattern", "*"}}})}}, child);
    session.Post("Target.setAutoAttach", {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}},
                 child);
    session.Post("Runtime.runIfWaitingForDebugger", Json::object(), child);
  });
  // Fonts that scripts add are reported as they are added: nothing else
  // says where they came from.
  Json fonts = Json::array();
  MadeSheets made_sheets;
  session.OnEvent("Runtime.bindingCalled", [&](const Json& params, const std::string& id) {
    if (id != page_session || made_sheets.Take(params)) return;
    if (params.value("name", "") != kFontBinding || fonts.size() >= kMaxAddedFonts) return;
    Json font = Json::parse(params.value("payload", ""), nullptr, false);
    if (font.is_object() && font["source"].is_object() && font["family"].is_string()) fonts.push_back(font);
  });
  std::string recorder = kFontRecorderScript;
  for (size_t at; (at = recorder.find("BINDING")) != std::string::npos;) recorder.replace(at, 7, kFontBinding);
  page.CallAll({
      {"Runtime.enable", Json::object()},
      {"Runtime.addBinding", {{"name", kFontBinding}}},
      {"Page.addScriptToEvaluateOnNewDocument", {{"source", recorder}}},
      {"Runtime.addBinding", {{"name", MadeSheets::kBinding}}},
      {"Page.addScriptToEvaluateOnNewDocument", {{"source", MadeSheets::Script()}}},
      {"Page.addScriptToEvaluateOnNewDocument", {{"source", kWebGlKeeperScript}}},
      {"Fetch.enable", {{"patterns", Json::array({{{"urlPattern", "*"}}})}}},
      {"Page.enable", Json::object()},
      {"Target.setAutoAttach", {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}}},
      // WebSocket and WebRTC do not pass the Fetch domain; they find no
      // name to resolve and no way out (see LaunchArguments), and sockets
      // are refused here as well.
      {"Network.enable", Json::object()},
      {"Network.setBlockedURLs", {{"urls", Json::array({"ws://*", "wss://*"})}}},
  });
  PutCookiesInBrowser(session, page_session, options.cookies, Within(deadline, kCommandLimit));
  Json tree = page.Call("Page.getFrameTree");
  const std::string frame = tree["frameTree"]["frame"].value("id", "");
  interception.ExpectPage(frame);

  // The page itself may take as long as the fetcher allows.
  Json navigated = page.Call("Page.navigate", {{"url", address.shown}}, deadline);
  const fetch::Response* fetched = interception.Page();
  if (!fetched) {
    std::string why = navigated.value("errorText", std::string("no reason given"));
    throw BrowserError("the browser did not load the page (" + why + ")");
  }
  if (fetched->outcome != fetch::Outcome::kOk || navigated.contains("errorText")) {
    return interception.TakeResponses();  // the crawl reports the page's failure as it always has
  }
  session.RunUntil([&] { return loaded; }, Within(deadline, kLoadLimit));
  StopScriptsThatHoldThePage(page);

  Json world = page.Call("Page.createIsolatedWorld", {{"frameId", frame}, {"worldName", "webcrate"}});
  const int context = world.value("executionContextId", 0);
  if (page.Evaluate(context, "document.contentType", Within(deadline, kCommandLimit)) != "text/html") {
    return interception.TakeResponses();  // an image, a text or an XML document is archived as sent
  }
  Settle(session, page, interception, context, deadline);
  StopScriptsThatHoldThePage(page);

  url::Url shown = url::Url::Parse(fetched->final_url).value_or(page_url);
  shown.ClearCredentials();
  Json document = page.Call("DOM.getDocument", {{"depth", -1}, {"pierce", true}});
  fetch::Response built = *fetched;
  const Json sheets = SheetTexts(interception.Responses());
  const Json made = made_sheets.List();
  built.body = Serialize(page, context, shown.Href(), fonts, sheets, made, document, "");
  built.content_type = "text/html; charset=utf-8";
  built.headers.clear();
  std::vector<Frame> frames;
  ChildFrames(page.Call("Page.getFrameTree").value("frameTree", Json::object()), frames);
  std::map<std::string, fetch::Response> responses = interception.TakeResponses();
  CopyBrowserCookies(session, page_session, fetcher, Within(deadline, kCommandLimit));
  SerializeFrames(page, document, sheets, made, frames, responses, deadline);
  // After the frames: the page may be one of them too, under its own address.
  responses[address.key] = std::move(built);
  return responses;
}

}  // namespace webcrate::browser
