#include "capture/browser/PageInBrowser.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "capture/browser/protocol/BrowserError.h"
#include "capture/browser/identity/BrowserIdentity.h"
#include "capture/browser/process/BrowserProcess.h"
#include "capture/browser/serializer/ClosedShadowRoots.h"
#include "capture/browser/identity/CookieBridge.h"
#include "capture/browser/protocol/DevToolsPipe.h"
#include "capture/browser/serializer/MadeSheets.h"
#include "capture/browser/page/CurrentDocument.h"
#include "capture/browser/protocol/PageSession.h"
#include "capture/browser/page/PageTarget.h"
#include "capture/browser/Scripts.h"
#include "capture/browser/page/Settle.h"
#include "capture/browser/process/StartFailure.h"
#include "capture/text/Ascii.h"
#include "capture/url/PercentEncode.h"

namespace webcrate::browser {
namespace {

constexpr std::chrono::seconds kStartLimit{10};  // until the browser answers at all
constexpr std::chrono::seconds kCommandLimit = PageSession::kCommandLimit;
constexpr size_t kMaxAddedFonts = 1000;
constexpr size_t kMaxSheetBytes = size_t{32} << 20;  // of stylesheet text handed to the serializer

// What the page's scripts were seen doing, for the serializer: the fonts
// they added and the text of the sheets they constructed.
struct Recorded {
  Json fonts = Json::array();
  MadeSheets made_sheets;
};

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

// Writes the document of the world `context` out, handing the serializer
// the closed shadow roots of `frame` (found in `document`, the pierced tree).
std::string Serialize(PageSession& page, int context, const std::string& fetched_url, const Json& fonts,
                      const Json& sheets, const Json& made, const Json& document, const std::string& frame) {
  Json options = {{"url", fetched_url}, {"fonts", fonts}, {"sheets", sheets}, {"made", made}};
  Json arguments = Json::array({{{"value", std::move(options)}}});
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
  Json result = page.Call("Runtime.callFunctionOn", {{"functionDeclaration", kSerializerCallScript},
                                                     {"objectId", self["result"].value("objectId", std::string())},
                                                     {"arguments", std::move(arguments)},
                                                     {"returnByValue", true}});
  PageSession::ThrowOnException(result, "serializing the DOM");
  const Json& value = result["result"]["value"];
  if (!value.is_string()) throw BrowserError("serializing the DOM gave no text");
  return value.get<std::string>();
}

// A world of webcrate's own in the document of `frame`; its context id.
int MakeWorld(PageSession& page, const std::string& frame) {
  Json world = page.Call("Page.createIsolatedWorld", {{"frameId", frame}, {"worldName", kWorldName}});
  return world.value("executionContextId", 0);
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
      const int context = MakeWorld(page, frame.id);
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

// The response of the document the reader is on: the page's own, or the
// one a navigation led to.
const fetch::Response& ShownResponse(const Interception& interception, const PageAddress& address,
                                     const std::optional<url::Url>& shown) {
  const fetch::Response& page = *interception.Page();
  if (!shown) return page;
  std::optional<url::Url> first = url::Url::Parse(page.final_url);
  if (first && first->HrefWithoutCredentials() == shown->Href()) return page;
  auto found = interception.Responses().find(shown->Href());
  if (found == interception.Responses().end() || found->first == address.key) return page;
  return found->second;
}

// Whether the document of the world `context`, sent as `sent`, may hold a
// closed shadow root: one a script attached (page-activity.js tells), or
// one declared in markup.
bool MayHoldClosedShadowRoots(PageSession& page, int context, std::string_view sent, Clock::time_point deadline) {
  constexpr std::string_view kDeclared = "shadowrootmode";
  auto same = [](char a, char b) { return text::ToLower(a) == b; };
  if (std::search(sent.begin(), sent.end(), kDeclared.begin(), kDeclared.end(), same) != sent.end()) return true;
  try {
    Json state = page.Evaluate(context, kSettleStateExpression,
                               Within(deadline, kCommandLimit));
    return !state.is_object() || state.value("closedShadow", true);
  } catch (const BrowserError&) {
    return true;
  }
}

// The page loaded in the browser: what settling and writing it work on.
struct LoadedPage {
  PageSession& page;
  Interception& interception;
  const CurrentDocument& current;
  const Recorded& recorded;
  const PageAddress& address;
  const url::Url& page_url;
  Clock::time_point deadline;
};

// The document the top frame shows, written out under its own address,
// with its frames, in place of what the page's server sent.
std::map<std::string, fetch::Response> WriteDocuments(const LoadedPage& loaded) {
  auto& [page, interception, current, recorded, address, page_url, deadline] = loaded;
  const int context = current.Context() != 0 ? current.Context() : MakeWorld(page, current.Frame());
  if (page.Evaluate(context, "document.contentType", Within(deadline, kCommandLimit)) != "text/html") {
    return interception.TakeResponses();  // an image, a text or an XML document is archived as sent
  }
  std::optional<url::Url> on = url::Url::Parse(current.Url());
  if (on) {
    on->SetFragment(std::nullopt);
    on->ClearCredentials();
  }
  fetch::Response built = ShownResponse(interception, address, on);
  url::Url shown = on.value_or(url::Url::Parse(built.final_url).value_or(page_url));
  shown.ClearCredentials();
  if (on) built.final_url = on->Href();
  std::vector<Frame> frames;
  ChildFrames(page.Call("Page.getFrameTree").value("frameTree", Json::object()), frames);
  // The whole tree, large for a large page, is read only where a closed
  // shadow root may be: nothing else finds one.
  const bool closed_roots = !frames.empty() || MayHoldClosedShadowRoots(page, context, built.body, deadline);
  Json document = closed_roots ? page.Call("DOM.getDocument", {{"depth", -1}, {"pierce", true}}) : Json::object();
  const Json sheets = SheetTexts(interception.Responses());
  const Json made = recorded.made_sheets.List();
  built.body = Serialize(page, context, shown.Href(), recorded.fonts, sheets, made, document, "");
  built.content_type = "text/html; charset=utf-8";
  built.headers.clear();
  std::map<std::string, fetch::Response> responses = interception.TakeResponses();
  SerializeFrames(page, document, sheets, made, frames, responses, deadline);
  // After the frames: the page may be one of them too, under its own address.
  responses[address.key] = std::move(built);
  return responses;
}

// Settles the page and writes the document the reader is on.
std::map<std::string, fetch::Response> SettleAndWrite(const LoadedPage& loaded) {
  // A navigation already under way when the page went quiet may still
  // replace the document while it is written: the new one is settled too.
  for (int attempt = 0;; ++attempt) {
    SettleDocument(loaded.page, loaded.interception, loaded.current, loaded.deadline);
    const size_t commits = loaded.current.Commits();
    try {
      return WriteDocuments(loaded);
    } catch (const BrowserError&) {
      if (loaded.current.Commits() == commits || attempt == 2) throw;
    }
  }
}

// The browser's page target, attached to: its id and the session that
// speaks to it.
struct Attached {
  std::string target;
  std::string session;
};

// Opens the tab the page is loaded in. The browser's first answer comes
// here, so a browser that never answers is told of with what it logged.
Attached OpenTab(DevToolsSession& session, const BrowserProcess& process, const std::string& executable,
                 const std::string& context, Clock::time_point deadline) {
  Json target;
  Json params = {{"url", "about:blank"}};
  if (!context.empty()) params["browserContextId"] = context;
  try {
    target = session.Call("Target.createTarget", std::move(params), Within(deadline, kStartLimit));
  } catch (const BrowserError& error) {
    const std::string log = process.Log();
    std::string cause = KnownStartFailure(log);
    if (cause.empty()) cause = process.FolderProblem();
    if (!cause.empty()) {
      throw BrowserError("the browser ended as it started: " + cause);
    }
    std::string said = StartFailureLine(log);
    throw BrowserError(std::string(error.what()) + "; is \"" + executable + "\" a Chromium-family browser?" +
                       (said.empty() ? "" : " It said: " + said));
  }
  Json attached = session.Call("Target.attachToTarget", {{"targetId", target.value("targetId", "")}, {"flatten", true}},
                               Within(deadline, kCommandLimit));
  return {target.value("targetId", ""), attached.value("sessionId", "")};
}

// Workers and frames in processes of their own are paused until their
// requests too are intercepted.
void InterceptChildren(DevToolsSession& session, Interception& interception, const BrowserIdentity& identity) {
  session.OnEvent("Target.attachedToTarget", [&](const Json& params, const std::string&) {
    std::string child = params.value("sessionId", "");
    ApplyIdentity(session, child, identity);
    interception.PauseRequestsOfChild(child);
    session.Post("Target.setAutoAttach", {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}},
                 child);
    session.Post("Runtime.runIfWaitingForDebugger", Json::object(), child);
  });
}

// Fonts that scripts add are reported as they are added: nothing else
// says where they came from. So are the sheets they construct.
void RecordScripts(DevToolsSession& session, const std::string& page_session, Recorded& recorded) {
  session.OnEvent("Runtime.bindingCalled", [&recorded, page_session](const Json& params, const std::string& id) {
    if (id != page_session || recorded.made_sheets.Take(params)) return;
    if (params.value("name", "") != kFontBinding || recorded.fonts.size() >= kMaxAddedFonts) return;
    Json font = Json::parse(params.value("payload", ""), nullptr, false);
    if (font.is_object() && font["source"].is_object() && font["family"].is_string()) recorded.fonts.push_back(font);
  });
}

// The scripts every document of the tab runs first, and the domains whose
// events the capture follows.
void PrepareTab(PageSession& page) {
  page.CallAll({
      {"Runtime.enable", Json::object()},
      {"Runtime.addBinding", {{"name", kFontBinding}}},
      {"Page.addScriptToEvaluateOnNewDocument",
       {{"source", kFontRecorderScript}}},
      {"Page.addScriptToEvaluateOnNewDocument",
       {{"source", kPageActivityScript}}},
      {"Page.addScriptToEvaluateOnNewDocument",
       {{"source", kSettleObserverScript}, {"worldName", kWorldName}}},
      {"Runtime.addBinding", {{"name", kSheetBinding}}},
      {"Page.addScriptToEvaluateOnNewDocument", {{"source", kSheetRecorderScript}}},
      {"Page.addScriptToEvaluateOnNewDocument", {{"source", kWebGlKeeperScript}}},
      {"Page.enable", Json::object()},
      {"Target.setAutoAttach", {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}}},
      // WebSocket and WebRTC do not pass the Fetch domain; they find no
      // name to resolve and no way out (see LaunchArguments), and sockets
      // are refused here as well.
      {"Network.enable", Json::object()},
      {"Network.setBlockedURLs", {{"urls", Json::array({"ws://*", "wss://*"})}}},
  });
}

// Sends the tab to the page; true when the page came, false when it
// failed as the crawl reports failures. Throws when the browser did not
// even ask for it.
bool Navigate(PageSession& page, const Interception& interception, const PageAddress& address,
              Clock::time_point deadline) {
  // The page itself may take as long as the fetcher allows.
  Json navigated = page.Call("Page.navigate", {{"url", address.shown}}, deadline);
  const fetch::Response* fetched = interception.Page();
  if (!fetched) {
    std::string why = navigated.value("errorText", std::string("no reason given"));
    throw BrowserError("the browser did not load the page (" + why + ")");
  }
  return fetched->outcome == fetch::Outcome::kOk && !navigated.contains("errorText");
}

// The started browser, and where in it the page goes: its browser context
// ("" for the browser's own), and the pipe to it.
struct OpenBrowser {
  BrowserProcess& process;
  DevToolsPipe& pipe;
  std::string context;
};

// The page loaded in a tab of the started browser and written.
std::map<std::string, fetch::Response> LoadPage(const OpenBrowser& browser, const url::Url& page_url,
                                                const os::Settings& settings, fetch::Fetcher& fetcher,
                                                InterceptionLimits limits, Clock::time_point deadline) {
  BrowserProcess& process = browser.process;
  DevToolsSession session(browser.pipe, fetcher, [&] { return process.EndedWithin(1000); });
  session.SetDeadline(deadline);
  PageAddress address{page_url.Href(), page_url.HrefWithoutCredentials(), url::PercentDecode(page_url.Password())};
  Interception interception(session, fetcher, address, limits);

  const Attached tab = OpenTab(session, process, settings.browser, browser.context, deadline);
  PageSession page(session, tab.session, deadline);
  const BrowserIdentity identity =
      TakeOnIdentity(session, tab.session, settings.languages, fetcher, Within(deadline, kCommandLimit));
  WatchPageTarget(session, tab.target);
  AnswerDialogs(session);
  InterceptChildren(session, interception, identity);
  Recorded recorded;
  RecordScripts(session, tab.session, recorded);
  Json tree = page.Call("Page.getFrameTree");
  const std::string frame = tree["frameTree"]["frame"].value("id", "");
  CurrentDocument current(session, tab.session, frame);
  session.CallAll(DiscoverTargetsCommands(), Within(deadline, kCommandLimit));
  interception.PauseRequests(tab.session, Within(deadline, kCommandLimit));
  PrepareTab(page);
  // The fetcher's jar holds the user's cookies, as a browser's jar holds them.
  PutCookiesInBrowser(session, tab.session, fetcher.Cookies(), Within(deadline, kCommandLimit));
  interception.ExpectPage(frame);

  if (!Navigate(page, interception, address, deadline)) {
    return interception.TakeResponses();  // the crawl reports the page's failure as it always has
  }
  std::map<std::string, fetch::Response> responses =
      SettleAndWrite({page, interception, current, recorded, address, page_url, deadline});
  // The crawl that follows sends what the browser would: its jar as the page left it.
  CopyBrowserCookies(session, tab.session, fetcher, Within(deadline, kCommandLimit));
  return responses;
}

// V8 gives up on a full heap by crashing its renderer, which the protocol
// reports as any other crash; the browser's log since `log_start` says why.
[[noreturn]] void RethrowCrash(const PageCrashed& crash, const BrowserProcess& process, size_t log_start) {
  if (process.Log().find("javascript OOM", log_start) != std::string::npos) throw PageCrashed("out of memory");
  throw crash;
}

}  // namespace

std::map<std::string, fetch::Response> LoadInBrowser(const url::Url& page_url, const os::Settings& settings,
                                                     os::CleanUp* clean_up, fetch::Fetcher& fetcher,
                                                     InterceptionLimits limits, Clock::time_point deadline) {
  BrowserProcess process(settings, clean_up);
  DevToolsPipe pipe(process.WriteDescriptor(), process.ReadDescriptor());
  try {
    return LoadPage({process, pipe, ""}, page_url, settings, fetcher, limits, deadline);
  } catch (const PageCrashed& crash) {
    RethrowCrash(crash, process, 0);
  }
}

SharedBrowser::SharedBrowser(const os::Settings& settings, os::CleanUp* clean_up)
    : settings_(settings),
      process_(std::make_unique<BrowserProcess>(settings, clean_up)),
      pipe_(std::make_unique<DevToolsPipe>(process_->WriteDescriptor(), process_->ReadDescriptor())) {}

SharedBrowser::~SharedBrowser() = default;

std::map<std::string, fetch::Response> SharedBrowser::Load(const url::Url& page_url, fetch::Fetcher& fetcher,
                                                           InterceptionLimits limits, Clock::time_point deadline) {
  const size_t log_start = process_->Log().size();
  // Any failure may leave the browser in doubt (a tab that would not
  // close, an answer still on its way): the next page gets another.
  usable_ = false;
  DevToolsSession session(*pipe_, fetcher, [&] { return process_->EndedWithin(1000); });
  session.SetDeadline(deadline);
  Json made = session.Call("Target.createBrowserContext", Json::object(), Within(deadline, kStartLimit));
  const std::string context = made.value("browserContextId", "");
  std::map<std::string, fetch::Response> responses;
  try {
    responses = LoadPage({*process_, *pipe_, context}, page_url, settings_, fetcher, limits, deadline);
  } catch (const PageCrashed& crash) {
    RethrowCrash(crash, *process_, log_start);
  }
  // Its tabs, cookies, storage and cache go with it, and the next page
  // starts as in a fresh profile.
  session.Call("Target.disposeBrowserContext", {{"browserContextId", context}},
               Clock::now() + kCommandLimit);
  usable_ = process_->Ended().empty();
  return responses;
}

}  // namespace webcrate::browser
