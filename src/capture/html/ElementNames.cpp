#include "capture/html/ElementNames.h"

#include <algorithm>
#include <initializer_list>

namespace webcrate::html {
namespace {

// Lists are sorted, so a name is looked up by binary search.
bool In(std::string_view name, std::initializer_list<std::string_view> sorted) {
  return std::binary_search(sorted.begin(), sorted.end(), name);
}

}  // namespace

std::optional<TokenizerState> ContentStateOf(std::string_view name) {
  if (name == "title" || name == "textarea") return TokenizerState::kRcdata;
  if (name == "script") return TokenizerState::kScriptData;
  if (name == "plaintext") return TokenizerState::kPlaintext;
  if (In(name, {"iframe", "noembed", "noframes", "style", "xmp"})) return TokenizerState::kRawtext;
  return std::nullopt;
}

bool IsVoidElement(std::string_view name) {
  return In(name, {"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "img", "input",
                   "keygen", "link", "meta", "param", "source", "track", "wbr"});
}

bool IsSpecialElement(std::string_view name) {
  return In(name, {"address", "applet",   "area",     "article",  "aside",      "base",     "basefont",
                   "bgsound", "blockquote", "body",   "br",       "button",     "caption",  "center",
                   "col",     "colgroup", "dd",       "details",  "dir",        "div",      "dl",
                   "dt",      "embed",    "fieldset", "figcaption", "figure",   "footer",   "form",
                   "frame",   "frameset", "h1",       "h2",       "h3",         "h4",       "h5",
                   "h6",      "head",     "header",   "hgroup",   "hr",         "html",     "iframe",
                   "img",     "input",    "keygen",   "li",       "link",       "listing",  "main",
                   "marquee", "menu",     "meta",     "nav",      "noembed",    "noframes", "noscript",
                   "object",  "ol",       "p",        "param",    "plaintext",  "pre",      "script",
                   "search",  "section",  "select",   "source",   "style",      "summary",  "table",
                   "tbody",   "td",       "template", "textarea", "tfoot",      "th",       "thead",
                   "title",   "tr",       "track",    "ul",       "wbr",        "xmp"});
}

bool IsScopeBoundary(std::string_view name) {
  return In(name, {"applet", "caption", "html", "marquee", "object", "table", "td", "template", "th"});
}

bool IsForeignBreakout(std::string_view name) {
  return In(name, {"b",  "big", "blockquote", "body", "br",   "center", "code",    "dd",     "div",
                   "dl", "dt",  "em",         "embed", "font", "h1",    "h2",      "h3",     "h4",
                   "h5", "h6",  "head",       "hr",   "i",    "img",    "li",      "listing", "menu",
                   "meta", "nobr", "ol",      "p",    "pre",  "ruby",   "s",       "small",  "span",
                   "strike", "strong", "sub", "sup",  "table", "tt",    "u",       "ul",     "var"});
}

bool IsTablePart(std::string_view name) {
  return In(name, {"caption", "col", "colgroup", "tbody", "td", "tfoot", "th", "thead", "tr"});
}

bool ImplicitlyEnds(std::string_view name, std::string_view open) {
  if (name == open) {
    return In(name, {"a", "dd", "dt", "li", "nobr", "optgroup", "option", "p", "rb", "rp", "rt", "rtc", "tbody",
                     "td", "tfoot", "th", "thead", "tr"});
  }
  if (open == "p") {
    return In(name, {"address", "article", "aside", "blockquote", "center", "dd", "details", "dialog", "dir",
                     "div", "dl", "dt", "fieldset", "figcaption", "figure", "footer", "form", "h1", "h2", "h3",
                     "h4", "h5", "h6", "header", "hgroup", "hr", "li", "listing", "main", "menu", "nav", "ol",
                     "plaintext", "pre", "search", "section", "summary", "table", "ul", "xmp"});
  }
  if (name == "dt" || name == "dd") return open == "dt" || open == "dd";
  if (name == "td" || name == "th") return open == "td" || open == "th";
  if (name == "tr") return open == "td" || open == "th";
  if (name == "tbody" || name == "thead" || name == "tfoot") return In(open, {"tbody", "td", "tfoot", "th", "thead", "tr"});
  if (name == "optgroup") return open == "option";
  return false;
}

}  // namespace webcrate::html
