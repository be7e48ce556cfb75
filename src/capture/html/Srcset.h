// "Parse a srcset attribute" from the HTML Standard.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace webcrate::html {

struct SrcsetCandidate {
  std::string url;         // as written, not resolved
  std::string descriptor;  // "" (1x), "2x", "300w", ... as parsed; informative only
};

// Every valid candidate, in order. Candidates whose descriptors are invalid
// are dropped, as a browser drops them.
std::vector<SrcsetCandidate> ParseSrcset(std::string_view value);

}  // namespace webcrate::html
