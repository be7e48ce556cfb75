#include "capture/text/Splice.h"

#include <algorithm>

namespace webcrate::text {

std::string ApplySplices(std::string_view text, std::vector<Splice> splices) {
  // An insertion where a replacement starts goes before it; insertions at
  // one offset keep the order they were given in.
  std::stable_sort(splices.begin(), splices.end(), [](const Splice& a, const Splice& b) {
    if (a.begin != b.begin) return a.begin < b.begin;
    return a.begin == a.end && b.begin != b.end;
  });
  std::string out;
  out.reserve(text.size() + 256);
  size_t at = 0;
  for (const Splice& s : splices) {
    if (s.begin < at || s.end < s.begin || s.end > text.size()) continue;
    out.append(text.substr(at, s.begin - at));
    out.append(s.text);
    at = s.end;
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace webcrate::text
