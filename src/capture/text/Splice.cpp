#include "capture/text/Splice.h"

#include <algorithm>

#include "capture/text/ReleasedPages.h"

namespace webcrate::text {
namespace {

// `read(to)` is told, as the copy goes, that it has read `text` up to `to`.
template <typename Read>
std::string Apply(std::string_view text, std::vector<Splice>& splices, Read read) {
  // An insertion where a replacement starts goes before it; insertions at
  // one offset keep the order they were given in.
  std::stable_sort(splices.begin(), splices.end(), [](const Splice& a, const Splice& b) {
    if (a.begin != b.begin) return a.begin < b.begin;
    return a.begin == a.end && b.begin != b.end;
  });
  std::string out;
  out.reserve(text.size() + 256);
  const auto copy = [&](size_t from, size_t to) {
    // In steps, so what is given back keeps pace with what the copy takes.
    for (size_t at = from; at < to;) {
      const size_t next = std::min(to, at + kReleaseStep);
      out.append(text.substr(at, next - at));
      read(next);
      at = next;
    }
  };
  size_t at = 0;
  for (const Splice& s : splices) {
    if (s.begin < at || s.end < s.begin || s.end > text.size()) continue;
    copy(at, s.begin);
    out.append(s.text);
    at = s.end;
  }
  copy(at, text.size());
  return out;
}

}  // namespace

std::string ApplySplices(std::string_view text, std::vector<Splice> splices) {
  return Apply(text, splices, [](size_t) {});
}

std::string ApplySplices(std::string&& text, std::vector<Splice> splices) {
  // Pages are given back up to where the copy has read: a skipped
  // replacement's bytes are never read again either.
  size_t released = 0;
  std::string out = Apply(text, splices, [&](size_t to) {
    ReleasePages(text, released, to);
    released = to;
  });
  std::string().swap(text);
  return out;
}

}  // namespace webcrate::text
