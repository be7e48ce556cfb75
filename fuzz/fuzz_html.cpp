// The HTML reference finder on arbitrary bytes: every offset it reports lies
// inside the document, and applying its removals gives exactly the length
// they promise.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "capture/html/HtmlScanner.h"

namespace {

void CheckRange(const webcrate::html::Splice& s, size_t size) {
  if (s.begin > s.end || s.end > size) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view html(reinterpret_cast<const char*>(data), size);
  webcrate::html::Document doc = webcrate::html::ScanDocument(html);
  if (doc.head_insert_offset > size || doc.body_end_offset > size) std::abort();
  if (doc.base_href) CheckRange(doc.base_href_value, size);
  for (const auto& use : doc.svg_uses) CheckRange(use.attribute_value, size);

  // Removals must not overlap: overlapping ones would be silently skipped.
  std::vector<webcrate::html::Splice> removals = doc.removals;
  std::sort(removals.begin(), removals.end(),
            [](const auto& a, const auto& b) { return a.begin < b.begin; });
  size_t removed = 0, added = 0, at = 0;
  for (const auto& r : removals) {
    CheckRange(r, size);
    if (r.begin < at) std::abort();
    at = r.end;
    removed += r.end - r.begin;
    added += r.text.size();
  }
  std::string edited = webcrate::html::ApplySplices(html, doc.removals);
  if (edited.size() != size - removed + added) std::abort();

  // The edited page is scanned again when a frame refers to it.
  webcrate::html::Document again = webcrate::html::ScanDocument(edited);
  if (again.head_insert_offset > edited.size()) std::abort();
  return 0;
}
