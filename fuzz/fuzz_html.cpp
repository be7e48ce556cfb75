// The HTML reference finder on arbitrary bytes: every offset it reports lies
// inside the document, applying its removals gives exactly the length they
// promise, and reading the bytes as they would arrive, in pieces, finds
// the same.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "capture/edits/ArchiveEdits.h"
#include "capture/html/ScanResult.h"
#include "capture/html/ReferenceScanner.h"
#include "capture/text/Splice.h"
#include "capture/url/Url.h"

namespace {

void CheckRange(const webcrate::text::Splice& s, size_t size) {
  if (s.begin > s.end || s.end > size) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view html(reinterpret_cast<const char*>(data), size);
  webcrate::html::ScanResult doc = webcrate::html::ScanReferences(html);
  if (doc.head_insert_offset > size) std::abort();
  {
    webcrate::html::ReferenceScanner scanner;
    const size_t piece = size / 3 + 1;
    std::string arrived;
    for (size_t at = 0; at < size; at += piece) {
      arrived.append(html.substr(at, piece));
      arrived.shrink_to_fit();
      scanner.Feed(arrived, arrived.size() == size);
    }
    if (size == 0) scanner.Feed(arrived, true);
    webcrate::html::ScanResult pieces = scanner.Finish();
    if (pieces.references.size() != doc.references.size() || pieces.sprite_like_ids != doc.sprite_like_ids ||
        pieces.head_insert_offset != doc.head_insert_offset || pieces.removals.size() != doc.removals.size() ||
        pieces.title_source != doc.title_source)
      std::abort();
    for (size_t i = 0; i < doc.references.size(); ++i)
      if (pieces.references[i].url != doc.references[i].url || pieces.references[i].kind != doc.references[i].kind)
        std::abort();
  }
  if (doc.base_href) CheckRange(doc.base_href_value, size);
  for (const auto& use : doc.svg_uses) {
    CheckRange(use.attribute_value, size);
    if (use.svg_content_offset > use.attribute_value.begin) std::abort();
  }

  // Removals must not overlap: overlapping ones would be silently skipped.
  std::vector<webcrate::text::Splice> removals = doc.removals;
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
  std::string edited = webcrate::text::ApplySplices(html, doc.removals);
  if (edited.size() != size - removed + added) std::abort();

  // Every edit an archive makes, with the page itself standing in as the
  // sprite each <use> points at.
  static const auto page_url = *webcrate::url::Url::Parse("http://example.test/dir/page.html");
  std::map<std::string, std::string_view> sprites;
  for (const auto& use : doc.svg_uses) {
    if (auto target = webcrate::url::Url::Parse(use.url, &page_url)) {
      target->SetFragment(std::nullopt);
      sprites.emplace(target->Href(), html);
    }
  }
  webcrate::text::ApplySplices(html, webcrate::capture::DocumentEdits(doc, page_url, page_url, true, sprites));

  // The edited page is scanned again when a frame refers to it.
  webcrate::html::ScanResult again = webcrate::html::ScanReferences(edited);
  if (again.head_insert_offset > edited.size()) std::abort();
  return 0;
}
