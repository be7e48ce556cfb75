// gumbo's parse of a page, with the bounds the capture once read pages
// with: it needs some forty times a document's size in memory and time that
// grows with nesting depth, so only the first kMaxScannedBytes are parsed
// and elements nested too deep are read as text (see NestingGuard.h). The
// tests compare the streaming scanner with what this tree holds.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "capture/html/ScanResult.h"

struct GumboInternalNode;
struct GumboInternalOutput;

namespace webcrate::html {

class ParsedHtml {
 public:
  explicit ParsedHtml(std::string_view html);
  ~ParsedHtml();
  ParsedHtml(const ParsedHtml&) = delete;
  ParsedHtml& operator=(const ParsedHtml&) = delete;

  // The root element (<html>) of the parse tree.
  const GumboInternalNode* Root() const;
  // The document node, which holds the root and what stands before it.
  const GumboInternalNode* DocumentNode() const;
  // The bytes that were parsed: the tree's pointers point into them, and an
  // offset into them is the same offset into the original.
  std::string_view Source() const { return source_; }

 private:
  std::optional<std::string> limited_;
  std::string_view source_;
  GumboInternalOutput* output_;
};

}  // namespace webcrate::html
