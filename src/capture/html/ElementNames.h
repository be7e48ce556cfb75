// What an element's name alone tells the tree builder: how its content is
// tokenized, whether it has an end tag, and the groups of names the rules
// for nesting and for leaving SVG and MathML refer to. Names are lower case.
#pragma once

#include <optional>
#include <string_view>

#include "capture/html/Tokenizer.h"

namespace webcrate::html {

// The state an HTML element's start tag switches the tokenizer to, with
// scripting off (so <noscript> content is markup); nullopt for the rest.
std::optional<TokenizerState> ContentStateOf(std::string_view name);

// Elements without content or end tag (img, link, meta, ...).
bool IsVoidElement(std::string_view name);

// The "special" HTML elements: an end tag for another element does not
// close them.
bool IsSpecialElement(std::string_view name);

// HTML elements that bound "in scope" searches for an open element.
bool IsScopeBoundary(std::string_view name);

// Start tags that end SVG or MathML content (font only with color, face or
// size, which the caller checks).
bool IsForeignBreakout(std::string_view name);

// Table parts, ignored outside a table.
bool IsTablePart(std::string_view name);

// Elements a start tag of `name` implicitly ends when one is the current
// element (a new list item ends the last one, a row ends the open cell).
bool ImplicitlyEnds(std::string_view name, std::string_view open);

}  // namespace webcrate::html
