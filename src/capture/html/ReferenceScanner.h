// Finds a page's references the way a browser's preload scanner does: in
// one pass of the tokenizer over the page, keeping only the tree state that
// changes how the next tokens read or whether their references count (the
// namespace of SVG and MathML content, inert <template> content, the head,
// body and frameset, the nesting depth). No tree is built: memory beyond
// the Document stays flat in the page's size.
#pragma once

#include <string_view>

#include "capture/html/HtmlScanner.h"

namespace webcrate::html {

// The same Document as ScanDocument. `srcdoc_depth`: how many srcdoc
// frames deep `html` stands.
Document ScanReferences(std::string_view html, Syntax syntax = Syntax::kHtml, int srcdoc_depth = 0);

}  // namespace webcrate::html
