#include "capture/browser/Dialogs.h"

#include <string>

namespace webcrate::browser {

void AnswerDialogs(DevToolsSession& session) {
  session.OnEvent("Page.javascriptDialogOpening", [&session](const Json& params, const std::string& id) {
    const std::string type = params.value("type", "");
    const bool accept = type == "alert" || type == "beforeunload";
    session.Post("Page.handleJavaScriptDialog", {{"accept", accept}}, id);
  });
}

}  // namespace webcrate::browser
