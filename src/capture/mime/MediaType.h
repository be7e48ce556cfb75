// Deciding a resource's media type when the server did not say (file: URLs,
// missing or useless headers).
#pragma once

#include <string>
#include <string_view>

namespace webcrate::mime {

// The type for a file name's extension, or "" when unknown.
std::string MediaTypeFromExtension(std::string_view path);

// A guess from the first bytes: HTML, PNG, GIF, JPEG, WebP, PDF, SVG; "" if
// nothing fits.
std::string SniffMediaType(std::string_view body);

bool IsHtmlType(std::string_view type);

// XML documents: SVG, XHTML and other +xml or /xml types.
bool IsXmlType(std::string_view type);

// Documents whose own references a browser loads when they are shown as a
// document (a frame, an object): HTML and SVG. An SVG in an <img> loads
// nothing further.
bool IsDocumentType(std::string_view type);

}  // namespace webcrate::mime
