#include "capture/browser/page/PageTarget.h"

#include <exception>
#include <utility>
#include <vector>

namespace webcrate::browser {

std::string CrashDescription(const std::string& status, int code) {
  if (status == "oom") return "out of memory";
  std::string how = status == "killed" ? "was killed" : status == "crashed" ? "crashed" : "ended (" + status + ")";
  // On POSIX systems the code is the signal that ended the renderer.
  return "its renderer " + how + (code != 0 ? " with code " + std::to_string(code) : std::string());
}

void WatchPageTarget(DevToolsSession& session, const std::string& target_id) {
  session.OnEvent("Target.targetCrashed", [&session, target_id](const Json& params, const std::string&) {
    if (params.value("targetId", "") != target_id) return;
    const std::string how = CrashDescription(params.value("status", ""), params.value("errorCode", 0));
    session.EndWith(std::make_exception_ptr(PageCrashed(how)));
  });
  // A popup or a new tab is not what the reader is on.
  session.OnEvent("Target.targetCreated", [&session, target_id](const Json& params, const std::string&) {
    const Json& info = params.value("targetInfo", Json::object());
    if (info.value("openerId", "") == target_id && info.value("type", "") == "page") {
      session.Post("Target.closeTarget", {{"targetId", info.value("targetId", "")}});
    }
  });
}

void AnswerDialogs(DevToolsSession& session) {
  session.OnEvent("Page.javascriptDialogOpening", [&session](const Json& params, const std::string& id) {
    const std::string type = params.value("type", "");
    const bool accept = type == "alert" || type == "beforeunload";
    session.Post("Page.handleJavaScriptDialog", {{"accept", accept}}, id);
  });
}

std::vector<std::pair<std::string, Json>> DiscoverTargetsCommands() {
  return {{"Target.setDiscoverTargets", {{"discover", true}}},
          {"Browser.setDownloadBehavior", {{"behavior", "deny"}}}};
}

}  // namespace webcrate::browser
