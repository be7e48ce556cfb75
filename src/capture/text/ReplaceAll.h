// Every occurrence of one text in another replaced, left to right, as the
// browser room fills the names into its scripts and trims a User-Agent.
#pragma once

#include <string>
#include <string_view>

namespace webcrate::text {

inline std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  if (from.empty()) return text;
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace webcrate::text
