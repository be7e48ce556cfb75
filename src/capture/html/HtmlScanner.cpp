/*
 * Thin helpers over the reference scanner, plus the quoting of attribute values.
 */
#include "capture/html/HtmlScanner.h"

#include "capture/html/ReferenceScanner.h"

namespace webcrate::html {

Document ScanDocument(std::string_view html, Syntax syntax) { return ScanReferences(html, syntax); }

// A real <title> is scanned, so decoding matches that of whole pages.
std::string TitleFromSource(std::string_view source) {
  std::string markup = "<title>";
  markup.append(source).append("</title>");
  return ScanDocument(markup).title;
}

// Takes plain text: an "&amp;" already in `value` becomes "&amp;amp;".
std::string QuoteAttribute(std::string_view value) {
  std::string out = "\"";
  for (char c : value) {
    if (c == '"') out += "&quot;";
    else if (c == '&') out += "&amp;";
    else out += c;
  }
  return out + "\"";
}

}  // namespace webcrate::html
