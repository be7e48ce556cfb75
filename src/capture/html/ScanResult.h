// What a scan of an HTML or XML document finds (ReferenceScanner.h): every
// resource it needs to display, and the few places an offline copy must
// edit. The document's bytes are never transcoded; positions are byte
// offsets into them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capture/text/Splice.h"

namespace webcrate::html {

enum class ReferenceKind {
  kStylesheet,  // <link rel=stylesheet>, preload as=style
  kScript,
  kImage,       // img, picture, input type=image, poster, background, inline CSS url()
  kFont,        // preload as=font
  kIcon,
  kFrame,       // iframe, frame: a document of its own
  kObject,      // object data, embed src
  kSvgUse,      // an SVG <use> pointing at another document
};

struct Reference {
  ReferenceKind kind = ReferenceKind::kImage;
  std::string url;  // as written (entities decoded), not resolved
  // Found before the first <base href>: it resolves against the document's
  // own address, as the browser resolved it when it met the element.
  bool before_base = false;
  // Set for a url() in a custom property's value (--name: url(x)): the
  // browser resolves it where var(--name) is used.
  std::string custom_property;
  bool initial_value = false;  // an @property initial-value (css::Reference)
  // Legacy kinds (background="", <input type=image>, <object data>) that
  // Chromium resolves when it styles or loads the element, which may be
  // after a later <base> has been parsed.
  bool resolved_late = false;
  // Its query is written in UTF-8, not the document's encoding (an
  // @import, a url() in a style attribute), as Chromium requests it.
  bool utf8_query = false;
};

// How the document was served: XML documents (SVG, XHTML) may name their
// stylesheets in <?xml-stylesheet?> processing instructions.
enum class Syntax { kHtml, kXml };

// Where an SVG <use> points at an external file, so it can be made local.
struct SvgUse {
  std::string url;           // as written
  text::Splice attribute_value;    // the value with its quotes, text left empty
  // Just after the start tag of the <svg> element holding the <use>: where
  // definitions can go without touching the page's layout.
  size_t svg_content_offset = 0;
};

// Everything one document yields; not a tree of it.
struct ScanResult {
  std::vector<Reference> references;  // in document order
  // The first <base href>, and the source range of its value (with quotes).
  std::optional<std::string> base_href;
  text::Splice base_href_value;
  std::string title;             // as the parser decoded it, assuming UTF-8
  std::string title_source;      // its bytes as they stand in the document
  std::string declared_charset;  // from a BOM or <meta>, lower case; "" if none
  // integrity attributes and Content-Security-Policy <meta> elements, which
  // would make an archived copy refuse its own resources.
  std::vector<text::Splice> removals;
  std::vector<SvgUse> svg_uses;
  // Where a <base> element may be inserted: just after the <head> start tag
  // (or the <html> start tag, or the start of the document).
  size_t head_insert_offset = 0;
  // The id="" values inlined content could collide with
  // (MayTakeSpriteIdPrefix).
  std::vector<std::string> sprite_like_ids;
  // Custom properties used through var() in style attributes and <style>
  // elements, each once, with whether the use stands before the first
  // <base href> (see Reference::before_base).
  std::vector<std::pair<std::string, bool>> var_uses;
};

// How much of a document is read; references beyond are not found.
constexpr size_t kMaxScannedBytes = size_t{32} << 20;

}  // namespace webcrate::html
