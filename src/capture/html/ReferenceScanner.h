// Finds a page's references the way a browser's preload scanner does: in
// one pass of the tokenizer over the page, keeping only the tree state that
// changes how the next tokens read or whether their references count (the
// namespace of SVG and MathML content, inert <template> content, the head,
// body and frameset, the nesting depth). No tree is built: memory beyond
// the ScanResult stays flat in the page's size.
//
// The stages, top down: Tokenizer.h reads tokens, TreeState.h keeps the
// insertion mode and the open elements, ElementReferenceTable.h says what
// each element references, ScanResult.h holds what is found.
//
// Where this reads a page other than a tree builder would, it reads it as
// Chromium does or as the browser meets it:
// - references come in the order they are written: content the parser
//   moves out of a table is reported where it stands, and formatting
//   elements it reopens (<b>, <a>, ...) are not reported a second time;
// - content of a <select> counts, as Chromium now keeps it;
// - MathML elements load nothing (a <script> or <style> in <math>);
// - </p> and </br> end SVG and MathML content, as the standard now says;
// - scripting is off: <noscript> content is markup;
// - start tags nested deeper than kMaxNestingDepth are text, and only the
//   first kMaxScannedBytes are read.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/html/ScanResult.h"

namespace webcrate::html {

class TreeState;

// A page read as it arrives: each Feed reads as far as the bytes given
// allow, so references can be fetched while the rest of the page loads.
class ReferenceScanner {
 public:
  explicit ReferenceScanner(Syntax syntax = Syntax::kHtml);
  ~ReferenceScanner();
  ReferenceScanner(const ReferenceScanner&) = delete;
  ReferenceScanner& operator=(const ReferenceScanner&) = delete;

  // `page` holds every byte of the page so far (it may move between calls,
  // and must stay valid until the next one, Finish included); `complete`:
  // there are no more.
  void Feed(std::string_view page, bool complete);
  // What has been found so far, in the page's order.
  const std::vector<Reference>& references() const;
  // How many of references() no later byte can take back: what stands in a
  // body that a <frameset> may still replace is not yet settled.
  size_t settled() const;
  // The first <base href> met so far.
  const std::optional<std::string>& base_href() const;
  // The whole ScanResult, once the last bytes have been fed.
  ScanResult Finish();

 private:
  std::unique_ptr<TreeState> tree_;
};

// The page read at once. `srcdoc_depth`: how many srcdoc frames deep
// `html` stands.
ScanResult ScanReferences(std::string_view html, Syntax syntax = Syntax::kHtml, int srcdoc_depth = 0);

// The text of a <title> element whose content, in UTF-8, is `source`:
// character references decoded as the parser reads them.
std::string TitleFromSource(std::string_view source);

}  // namespace webcrate::html
