/*
 * Finds a media type from a path's extension or a body's leading bytes, and sorts types into HTML,
 * XML and document groups. The two lookups do not depend on each other and both give "" when
 * nothing matches, so a caller can try one after the other. The group tests compare
 * case-sensitively and expect a lower-case type without parameters.
 */
#include "capture/mime/MediaType.h"

#include "capture/text/Ascii.h"

namespace webcrate::mime {
namespace {

struct Extension {
  const char* extension;
  const char* type;
};

// Extensions are lower case and without the dot, because the lookup lowers the path's extension
// before comparing exactly.
constexpr Extension kExtensions[] = {
    {"html", "text/html"},        {"htm", "text/html"},         {"xhtml", "application/xhtml+xml"},
    {"css", "text/css"},          {"js", "text/javascript"},    {"mjs", "text/javascript"},
    {"json", "application/json"}, {"xml", "application/xml"},   {"txt", "text/plain"},
    {"svg", "image/svg+xml"},     {"png", "image/png"},         {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},       {"gif", "image/gif"},         {"webp", "image/webp"},
    {"avif", "image/avif"},       {"ico", "image/x-icon"},      {"bmp", "image/bmp"},
    {"woff", "font/woff"},        {"woff2", "font/woff2"},      {"ttf", "font/ttf"},
    {"otf", "font/otf"},          {"pdf", "application/pdf"},   {"mp4", "video/mp4"},
    {"webm", "video/webm"},       {"wasm", "application/wasm"},
};

}  // namespace

std::string MediaTypeFromExtension(std::string_view path) {
  // The query and fragment go first, so their dots and slashes cannot count: "/a.png?v=1.js" is
  // looked up as "png".
  path = path.substr(0, path.find_first_of("?#"));
  size_t slash = path.rfind('/');
  // Only the last segment may supply the dot; "/v1.2/readme" has no extension.
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return "";
  std::string ext = text::ToLower(path.substr(dot + 1));
  for (const Extension& e : kExtensions) {
    if (ext == e.extension) return e.type;
  }
  return "";
}

std::string SniffMediaType(std::string_view body) {
  if (body.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
  if (body.starts_with("GIF87a") || body.starts_with("GIF89a")) return "image/gif";
  if (body.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
  // RIFF also holds other formats, so the form name at offset 8 decides. The size test must come
  // before substr, which throws when the offset is past the end.
  if (body.starts_with("RIFF") && body.size() >= 12 && body.substr(8, 4) == "WEBP") return "image/webp";
  if (body.starts_with("%PDF-")) return "application/pdf";
  if (body.starts_with("wOF2")) return "font/woff2";
  if (body.starts_with("wOFF")) return "font/woff";
  // Markup: skip a BOM and white space, then look at the first tag.
  std::string_view text = body.substr(0, 1024);
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  while (!text.empty() && (text[0] == ' ' || text[0] == '\t' || text[0] == '\r' || text[0] == '\n'))
    text.remove_prefix(1);
  std::string head = text::ToLower(text.substr(0, 64));
  // These are plain prefixes, so "<head" also accepts "<header>".
  for (const char* tag : {"<!doctype html", "<html", "<head", "<body", "<script", "<title",
                          "<!--", "<p", "<div", "<table", "<style", "<meta", "<iframe", "<h1"}) {
    if (head.starts_with(tag)) return "text/html";
  }
  // After an XML declaration the root may come late, so "<svg" is sought in the whole 1024-byte
  // window, not just in `head`.
  if (head.starts_with("<svg") || (head.starts_with("<?xml") && text.find("<svg") != std::string_view::npos))
    return "image/svg+xml";
  return "";
}

bool IsHtmlType(std::string_view type) {
  return type == "text/html" || type == "application/xhtml+xml";
}

// XHTML passes this test and IsHtmlType, so a caller that treats the two differently must mind
// which it asks first.
bool IsXmlType(std::string_view type) {
  return type.ends_with("+xml") || type == "application/xml" || type == "text/xml";
}

bool IsDocumentType(std::string_view type) { return IsHtmlType(type) || type == "image/svg+xml"; }

}  // namespace webcrate::mime
