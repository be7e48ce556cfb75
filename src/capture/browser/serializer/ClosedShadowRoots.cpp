#include "capture/browser/serializer/ClosedShadowRoots.h"

namespace webcrate::browser {
namespace {

void Walk(const nlohmann::json& node, const std::string& frame, std::vector<ClosedShadowRoot>& found, int depth) {
  // The protocol's own trees go no deeper than the browser's limit; a
  // hostile page must not take the stack further.
  if (!node.is_object() || depth > 1000) return;
  int64_t host = node.value("backendNodeId", int64_t{0});
  if (auto roots = node.find("shadowRoots"); roots != node.end() && roots->is_array()) {
    for (const nlohmann::json& root : *roots) {
      if (root.is_object() && root.value("shadowRootType", "") == "closed") {
        found.push_back({host, root.value("backendNodeId", int64_t{0}), frame});
      }
      Walk(root, frame, found, depth + 1);
    }
  }
  for (const char* key : {"children", "templateContent"}) {
    auto child = node.find(key);
    if (child == node.end()) continue;
    if (child->is_array()) {
      for (const nlohmann::json& each : *child) Walk(each, frame, found, depth + 1);
    } else {
      Walk(*child, frame, found, depth + 1);
    }
  }
  // A frame's owner element names the frame its document belongs to; a
  // srcdoc document is written inside its owner's, so its roots stay with
  // the enclosing frame.
  if (auto document = node.find("contentDocument"); document != node.end() && document->is_object()) {
    const nlohmann::json& id = node.contains("frameId") ? node["frameId"] : nlohmann::json();
    const bool srcdoc = document->value("documentURL", "") == "about:srcdoc";
    Walk(*document, id.is_string() && !srcdoc ? id.get<std::string>() : frame, found, depth + 1);
  }
}

}  // namespace

std::vector<ClosedShadowRoot> FindClosedShadowRoots(const nlohmann::json& node) {
  std::vector<ClosedShadowRoot> found;
  Walk(node, "", found, 0);
  return found;
}

}  // namespace webcrate::browser
