// Finds the resources a stylesheet refers to, with the byte range of each
// reference so it can be rewritten in place.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace webcrate::css {

enum class ReferenceKind {
  kImport,    // @import "x" / @import url(x): another stylesheet
  kFontFace,  // a url() in an @font-face src descriptor
  kImageSet,  // a candidate of image-set() / -webkit-image-set()
  kOther,     // any other url(), in any property
};

struct Reference {
  ReferenceKind kind = ReferenceKind::kOther;
  std::string url;  // as written, escapes resolved, not yet resolved against a base
  // Byte range [begin, end) of the token that holds the URL: the whole url
  // token (`url(x)`), or the string token (with its quotes) for
  // `url("x")`, `@import "x"` and image-set("x").
  size_t begin = 0;
  size_t end = 0;
  // The custom property whose value holds the url (`--bg: url(x)`, or the
  // initial-value of `@property --bg`), "" for none: a browser resolves such
  // a url where var(--bg) is used, not here.
  std::string custom_property;
  // In the initial-value of `@property`, which a browser resolves against
  // the document's base rather than any stylesheet's.
  bool initial_value = false;
  // An @font-face source listed after one that every browser opening the
  // archive reads: never loaded, so it need not be fetched.
  bool unread_fallback = false;
};

struct Stylesheet {
  std::vector<Reference> references;  // in source order
  std::vector<std::string> var_uses;  // custom properties read through var(), each once
};

// The references (in source order; `local()` font sources and empty urls are
// none) and the var() uses of a stylesheet or a style="" attribute's
// declarations, from one pass over the tokens.
Stylesheet ScanStylesheet(std::string_view css);

// The text that replaces [ref.begin, ref.end) so that the reference points at
// `new_url`: a quoted, escaped CSS string of the same shape as the original
// (`url("...")` for a url token, `"..."` for a string token).
std::string RewriteReference(std::string_view css, const Reference& ref, std::string_view new_url);

}  // namespace webcrate::css
