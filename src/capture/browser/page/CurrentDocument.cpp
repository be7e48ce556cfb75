#include "capture/browser/page/CurrentDocument.h"

#include <utility>

namespace webcrate::browser {

CurrentDocument::CurrentDocument(DevToolsSession& session, std::string page_session, std::string frame_id)
    : session_(std::move(page_session)), frame_(std::move(frame_id)) {
  session.OnEvent("Page.frameNavigated", [this](const Json& params, const std::string& id) {
    if (id == session_) OnNavigated(params.value("frame", Json::object()));
  });
  session.OnEvent("Page.domContentEventFired", [this](const Json&, const std::string& id) {
    parsed_ |= id == session_ && commits_ > 0;
  });
  session.OnEvent("Page.loadEventFired", [this](const Json&, const std::string& id) {
    loaded_ |= id == session_ && commits_ > 0;
  });
  session.OnEvent("Page.frameStoppedLoading", [this](const Json& params, const std::string& id) {
    loaded_ |= id == session_ && commits_ > 0 && params.value("frameId", "") == frame_;
  });
  session.OnEvent("Runtime.executionContextCreated", [this](const Json& params, const std::string& id) {
    if (id == session_) OnContextCreated(params.value("context", Json::object()));
  });
  session.OnEvent("Runtime.executionContextDestroyed", [this](const Json& params, const std::string& id) {
    if (id == session_ && params.value("executionContextId", 0) == context_) context_ = 0;
  });
  session.OnEvent("Runtime.executionContextsCleared", [this](const Json&, const std::string& id) {
    if (id == session_) context_ = 0;
  });
}

void CurrentDocument::OnNavigated(const Json& frame) {
  if (frame.value("id", "") != frame_ || frame.contains("parentId")) return;
  url_ = frame.value("url", "");
  parsed_ = loaded_ = false;
  ++commits_;
  committed_at_ = Clock::now();
}

void CurrentDocument::OnContextCreated(const Json& context) {
  const Json& aux = context.value("auxData", Json::object());
  if (context.value("name", "") != kWorldName || aux.value("frameId", "") != frame_) return;
  context_ = context.value("id", 0);
}

}  // namespace webcrate::browser
