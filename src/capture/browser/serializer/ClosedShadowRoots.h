// Closed shadow roots are out of reach of the page's own scripts and of
// ours; the protocol's DOM domain reaches them. Found in the tree that
// DOM.getDocument returns with `pierce`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace webcrate::browser {

struct ClosedShadowRoot {
  int64_t host = 0;  // backend node ids
  int64_t root = 0;
  // The id of the frame whose serialized document holds it ("" for
  // `node`'s): a srcdoc frame's roots belong to the frame that owns it.
  std::string frame;
};

// Every closed shadow root under `node` (a DOM.Node), nested ones and those
// in frames' documents too, outer ones first.
std::vector<ClosedShadowRoot> FindClosedShadowRoots(const nlohmann::json& node);

}  // namespace webcrate::browser
