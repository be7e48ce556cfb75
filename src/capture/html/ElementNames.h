// What an element's name alone tells the tree builder: how its content is
// tokenized, whether it has an end tag, and the groups of names the rules
// for nesting and for leaving SVG and MathML refer to. Names are lower case;
// one lookup gives all of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "capture/html/Tokenizer.h"

namespace webcrate::html {

// The HTML elements a rule of the scanner names.
enum class ElementId : uint8_t {
  kOther,
  kA, kBase, kBody, kBr, kDd, kDt, kEmbed, kFont, kFrame, kFrameset, kHead, kHtml, kIframe, kImage, kImg,
  kInput, kLi, kLink, kMath, kMeta, kNobr, kNoframes, kObject, kOptgroup, kOption, kP, kPicture, kRb, kRp,
  kRt, kRtc, kScript, kSource, kStyle, kSvg, kTable, kTbody, kTd, kTemplate, kTfoot, kTh, kThead, kTitle,
  kTr, kVideo,
};

class ElementTraits {
 public:
  enum Flag : uint16_t {
    kVoid = 1 << 0,           // no content, no end tag (img, link, meta, ...)
    kSpecial = 1 << 1,        // an end tag for another element does not close it
    kScopeBoundary = 1 << 2,  // bounds "in scope" searches for an open element
    kBreakout = 1 << 3,       // its start tag ends SVG or MathML content (font: with color, face or size)
    kTablePart = 1 << 4,      // ignored outside a table
    kEndsParagraph = 1 << 5,  // its start tag ends an open <p>
    kInHead = 1 << 6,         // may stand in the head, so does not start the body
    kRcdata = 1 << 7,         // content switches the tokenizer (HTML namespace only)
    kRawtext = 1 << 8,
    kScriptData = 1 << 9,
    kPlaintext = 1 << 10,
    kEndsFramesetOk = 1 << 11,  // after its start tag a <frameset> no longer replaces the body
  };

  ElementTraits() = default;
  explicit ElementTraits(std::string_view name);

  bool Has(Flag flag) const { return (flags_ & flag) != 0; }
  ElementId id() const { return id_; }
  // The state its start tag switches the tokenizer to, with scripting off
  // (so <noscript> content is markup); nullopt for most elements.
  std::optional<TokenizerState> ContentState() const;

 private:
  uint16_t flags_ = 0;
  ElementId id_ = ElementId::kOther;
};

// Whether a start tag with `traits` implicitly ends the current element
// `open` (a new list item ends the last one, a row ends the open cell, a
// block ends a paragraph).
bool ImplicitlyEnds(const ElementTraits& traits, ElementId open);

}  // namespace webcrate::html
