/*
 * Checks three decisions about media types: the type a path's extension gives, the type the first
 * bytes of a body give, and whether a type name counts as HTML or as a document. Each test walks a
 * table of cases and names the failing row in its message. In the first two tests an empty string
 * is the expected answer when no type is recognised, so a wrong guess fails just as a missed type
 * does.
 */
#include "capture/mime/MediaType.h"

#include <gtest/gtest.h>

#include <string>

namespace webcrate::mime {
namespace {

using namespace std::string_literals;

// What a file: page or a server without Content-Type gets declared as.
TEST(MediaTypeFromExtension, FromTheLastSegmentOnly) {
  // Extensions match in any case, and only the part after the last dot counts: "/archive.tar.gz"
  // is judged by "gz", which gives no type here.
  const struct {
    const char* path;
    const char* type;
  } cases[] = {
      {"/site/css/main.css", "text/css"},
      {"/IMG/PHOTO.JPG", "image/jpeg"},
      {"/img/photo.jpeg", "image/jpeg"},
      {"/index.htm", "text/html"},
      {"/icons.svg", "image/svg+xml"},
      {"/fonts/a.woff2", "font/woff2"},
      {"/fonts/a.woff", "font/woff"},
      {"/app.mjs", "text/javascript"},
      {"/pic.png?v=2.css", "image/png"},      // the query is no extension
      {"/style.css#x.png", "text/css"},        // nor the fragment
      {"/release.v2/readme", ""},             // a dot in a folder is not the file's
      {"/archive.tar.gz", ""},
      {"/Makefile", ""},
      {"/trailing.", ""},
      {"/", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(MediaTypeFromExtension(c.path), c.type) << c.path;
}

TEST(SniffMediaType, RecognisesSignaturesAndMarkup) {
  const struct {
    const char* name;
    // Signatures may hold zero bytes, so the bodies are std::string built from s literals, which
    // keep their full length. As a plain C string the webp body would end after "RIFF\x24", five
    // bytes in, and the WEBP mark at offset 8 would be lost.
    std::string body;
    const char* type;
  } cases[] = {
      {"png", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s, "image/png"},
      {"png cut short", "\x89PNG\r\n"s, ""},
      {"gif89a", "GIF89a\x01\x00"s, "image/gif"},
      {"gif87a", "GIF87a"s, "image/gif"},
      {"jpeg", "\xFF\xD8\xFF\xE0"s, "image/jpeg"},
      {"webp", "RIFF\x24\x00\x00\x00WEBPVP8 "s, "image/webp"},
      {"riff that is not webp", "RIFF\x24\x00\x00\x00WAVEfmt "s, ""},
      {"riff cut short", "RIFF\x24\x00"s, ""},
      {"pdf", "%PDF-1.7\n"s, "application/pdf"},
      {"woff2", "wOF2\x00\x01"s, "font/woff2"},
      {"woff", "wOFF\x00\x01"s, "font/woff"},
      {"doctype any case", "<!DoCtYpE HTML><p>x"s, "text/html"},
      {"bom and blank lines", "\xEF\xBB\xBF\r\n\t <HTML><body>"s, "text/html"},
      {"comment first", "<!-- generated -->\n<div>"s, "text/html"},
      {"fragment of a page", "<p>just a paragraph"s, "text/html"},
      {"svg", "\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>"s, "image/svg+xml"},
      {"svg after xml declaration", "<?xml version=\"1.0\"?>\n<!-- x -->\n<svg>"s, "image/svg+xml"},
      {"other xml", "<?xml version=\"1.0\"?><rss version=\"2.0\"/>"s, ""},
      {"plain text", "hello <html> world"s, ""},
      {"css", "body { color: red }"s, ""},
      {"empty", ""s, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(SniffMediaType(c.body), c.type) << c.name;
}

// Which types are read further as documents (frames, objects) and which
// are HTML (scanned for references and edited).
TEST(DocumentTypes, HtmlAndSvgOnly) {
  // The two answers need separate columns: image/svg+xml is a document without being HTML, while
  // both HTML types are also documents. Generic application/xml is neither.
  const struct {
    const char* type;
    bool html;
    bool document;
  } cases[] = {
      {"text/html", true, true},
      {"application/xhtml+xml", true, true},
      {"image/svg+xml", false, true},
      {"text/css", false, false},
      {"image/png", false, false},
      {"text/plain", false, false},
      {"application/xml", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsHtmlType(c.type), c.html) << c.type;
    EXPECT_EQ(IsDocumentType(c.type), c.document) << c.type;
  }
}

}  // namespace
}  // namespace webcrate::mime
