#include "capture/browser/ClosedShadowRoots.h"

namespace webcrate::browser {
namespace {

void Walk(const nlohmann::json& node, std::vector<ClosedShadowRoot>& found, int depth) {
  // The protocol's own trees go no deeper than the browser's limit; a
  // hostile page must not take the stack further.
  if (!node.is_object() || depth > 1000) return;
  int64_t host = node.value("backendNodeId", int64_t{0});
  if (auto roots = node.find("shadowRoots"); roots != node.end() && roots->is_array()) {
    for (const nlohmann::json& root : *roots) {
      if (root.is_object() && root.value("shadowRootType", "") == "closed") {
        found.push_back({host, root.value("backendNodeId", int64_t{0})});
      }
      Walk(root, found, depth + 1);
    }
  }
  for (const char* key : {"children", "contentDocument", "templateContent"}) {
    auto child = node.find(key);
    if (child == node.end()) continue;
    if (child->is_array()) {
      for (const nlohmann::json& each : *child) Walk(each, found, depth + 1);
    } else {
      Walk(*child, found, depth + 1);
    }
  }
}

}  // namespace

std::vector<ClosedShadowRoot> FindClosedShadowRoots(const nlohmann::json& node) {
  std::vector<ClosedShadowRoot> found;
  Walk(node, found, 0);
  return found;
}

}  // namespace webcrate::browser
