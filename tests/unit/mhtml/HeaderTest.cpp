/*
 * Checks the pieces that go into an archive's header lines, mostly by running tables of inputs
 * through one function and comparing with literal output. The folding tests also hand the field
 * back to GMime, so the encoder is judged by a decoder that shares no code with it. DecodedValue
 * does that reading, and the shape helpers check line length and line ends. Failure messages print
 * the case, since one loop covers a whole table.
 */
#include <gtest/gtest.h>

#include <string>

#include "capture/mhtml/Boundary.h"
#include "capture/mhtml/HeaderText.h"
#include "capture/mhtml/HeaderValues.h"
#include "capture/mhtml/MhtmlWriter.h"
#include "GMimeSupport.h"

namespace webcrate::mhtml {
namespace {

using testing::IsWrappedBody;
using testing::Lines;

// The field's value as a reader sees it: unfolded, then RFC 2047 decoded.
std::string DecodedValue(std::string field, std::string_view name) {
  testing::EnsureGMime();
  const std::string prefix = std::string(name) + ":";
  EXPECT_TRUE(field.starts_with(prefix)) << field;
  field.erase(0, prefix.size());
  field.erase(0, field.find_first_not_of(' '));
  // Unfolding removes just the CRLF and keeps the blank after it, which is part of the value; that
  // is how a folded run of five spaces comes back as five. Between two encoded words the blank
  // disappears in decoding, as RFC 2047 asks.
  for (std::size_t at; (at = field.find("\r\n")) != std::string::npos;) field.erase(at, 2);
  char* decoded = g_mime_utils_header_decode_text(nullptr, field.c_str());
  std::string value = decoded;
  // GMime returns a newly allocated string, so it is copied first and then released with g_free.
  g_free(decoded);
  return value;
}

TEST(UnstructuredField, KeepsPlainAsciiReadable) {
  EXPECT_EQ(UnstructuredField("Subject", "Hello world"), "Subject: Hello world\r\n");
  EXPECT_EQ(UnstructuredField("Subject", ""), "Subject:\r\n");
}

TEST(UnstructuredField, FoldsAndDecodesBack) {
  const struct {
    const char* name;
    std::string text;
    // Whether the field must contain an encoded word. ASCII with spaces can be folded at a space
    // and stays readable, but 200 letters without a space fit on no 76-character line, so they
    // must be encoded too.
    bool encoded;
  } cases[] = {
      {"plain", "Hello world", false},
      {"long ascii", "word " + std::string(40, 'x') + " and " + std::string(60, 'y') + " more words",
       false},
      {"runs of spaces", std::string(30, 'a') + "     " + std::string(70, 'b') + "  c", false},
      {"latin", "Caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9\x65", true},
      {"cjk, long", std::string(30, 'a') + " " + [] {
         std::string s;
         for (int i = 0; i < 40; ++i) s += "\xE6\x97\xA5\xE6\x9C\xAC";  // two 3-byte characters
         return s;
       }(), true},
      {"emoji", "\xF0\x9F\x98\x80 smile \xF0\x9F\x98\x80", true},
      {"looks encoded", "=?UTF-8?B?eA==?= literally", true},
      {"unbreakable word", std::string(200, 'z'), true},
  };
  for (const auto& c : cases) {
    const std::string field = UnstructuredField("Subject", c.text);
    EXPECT_TRUE(IsWrappedBody(field)) << c.name << ": " << field;
    EXPECT_EQ(field.find("=?UTF-8?Q?") != std::string::npos, c.encoded) << c.name;
    EXPECT_EQ(DecodedValue(field, "Subject"), c.text) << c.name << ": " << field;
    const std::vector<std::string_view> lines = Lines(field);
    for (std::size_t i = 1; i < lines.size(); ++i) {
      EXPECT_TRUE(lines[i].starts_with(" ")) << c.name;
      // A continuation line of blanks alone could be taken for the end of the headers; the case
      // with runs of spaces checks that folding leaves none.
      EXPECT_NE(lines[i].find_first_not_of(' '), std::string_view::npos) << c.name;
    }
  }
}

TEST(UnstructuredField, EachEncodedWordHoldsWholeCharacters) {
  testing::EnsureGMime();
  std::string text;
  // A 75-character word has 63 left after its 10-character opener and 2-character end, room for 21
  // escaped bytes. Two rounds take 18 and the next two-byte character makes 20, so filling up to
  // 21 would split the three-byte one.
  for (int i = 0; i < 50; ++i) text += "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // 2, 3 and 4 bytes
  const std::string field = UnstructuredField("Subject", text);
  std::size_t words = 0;
  for (std::size_t at = 0; (at = field.find("=?UTF-8?Q?", at)) != std::string::npos; ++words) {
    // The search starts after the opener because its last question mark, followed by an escape
    // such as =C3, would itself match the end mark.
    const std::size_t end = field.find("?=", at + 10);
    ASSERT_NE(end, std::string::npos);
    const std::string word = field.substr(at, end + 2 - at);
    EXPECT_LE(word.size(), 75u);
    char* decoded = g_mime_utils_header_decode_text(nullptr, word.c_str());
    const std::string bytes = decoded;
    g_free(decoded);
    // A word GMime left alone would be plain ASCII and would pass the next check without proving
    // anything.
    EXPECT_NE(bytes, word) << "not decoded";
    // CleanHeaderText replaces malformed UTF-8, so unchanged text means that the word held whole
    // characters.
    EXPECT_EQ(CleanHeaderText(bytes), bytes) << "a word splits a character: " << word;
    at = end;
  }
  EXPECT_GT(words, 1u);
}

TEST(CleanHeaderText, ReplacesWhatCouldBreakAHeader) {
  const struct {
    // A std::string, because one input has a NUL inside; its explicit length of 8 counts the NUL
    // and the final 0x7F.
    std::string in;
    std::string out;
  } cases[] = {
      {"a\r\nX-Injected: 1", "a  X-Injected: 1"},
      {"tab\there", "tab here"},
      {std::string("nul\0del\x7F", 8), "nul del "},
      {"\xFF", "\xEF\xBF\xBD"},
      {"\xC3", "\xEF\xBF\xBD"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},              // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"ok \xC3\xA9 \xF0\x9F\x98\x80", "ok \xC3\xA9 \xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanHeaderText(c.in), c.out) << c.in;
}

// Times from 0 to the last second of year 9999 are formatted; one second beyond either end gives
// the epoch date, so the year keeps four digits.
TEST(Rfc5322Date, FormatsInUtc) {
  const struct {
    std::time_t time;
    const char* text;
  } cases[] = {
      {0, "Thu, 01 Jan 1970 00:00:00 +0000"},
      {951782400, "Tue, 29 Feb 2000 00:00:00 +0000"},
      {1700000000, "Tue, 14 Nov 2023 22:13:20 +0000"},
      {253402300799, "Fri, 31 Dec 9999 23:59:59 +0000"},
      {-1, "Thu, 01 Jan 1970 00:00:00 +0000"},
      {253402300800, "Thu, 01 Jan 1970 00:00:00 +0000"},
  };
  for (const auto& c : cases) EXPECT_EQ(Rfc5322Date(c.time), c.text) << c.time;
}

// A percent sign is left alone, so %41 does not turn into %2541 and existing escapes keep their
// meaning.
TEST(HeaderSafeUrl, EncodesOnlyWhatCouldBreakALine) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"https://example.com/a?b=c#d", "https://example.com/a?b=c#d"},
      {"https://example.com/%41", "https://example.com/%41"},
      {"https://example.com/a b", "https://example.com/a%20b"},
      {"https://x/\r\nX-Evil: 1", "https://x/%0D%0AX-Evil:%201"},
      {"https://x/caf\xC3\xA9\x7F", "https://x/caf%C3%A9%7F"},
  };
  for (const auto& c : cases) EXPECT_EQ(HeaderSafeUrl(c.in), c.out) << c.in;
}

// The result starts with a semicolon so that it can follow the media type directly, and is empty
// when there is nothing to add. Blanks around the name are trimmed, a name with an inner space is
// quoted, and one with line breaks or non-ASCII bytes is dropped whole.
TEST(CharsetParameter, QuotesOrDrops) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"  ", ""},
      {"utf-8", "; charset=utf-8"},
      {" windows-1252 ", "; charset=windows-1252"},
      {"odd name", "; charset=\"odd name\""},
      {"a\"b\\c", "; charset=\"a\\\"b\\\\c\""},
      {"utf-8\r\nX-Evil: 1", ""},
      {"\xC3\xA9", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CharsetParameter(c.in), c.out) << c.in;
}

// Names must match in full: jsonp and xml-dtd are refused although they begin like accepted types,
// while a +json or +xml ending is enough.
TEST(IsTextType, ChoosesQuotedPrintableForText) {
  const struct {
    const char* type;
    bool text;
  } cases[] = {
      {"text/html", true},
      {"text/css", true},
      {"text/javascript", true},
      {"text/plain", true},
      {"TEXT/HTML", true},
      {"application/javascript", true},
      {"application/x-javascript", true},
      {"application/ecmascript", true},
      {"application/json", true},
      {"application/ld+json", true},
      {"application/xml", true},
      {"image/svg+xml", true},
      {"application/xhtml+xml", true},
      {"image/png", false},
      {"font/woff2", false},
      {"application/octet-stream", false},
      {"application/jsonp", false},
      {"application/xml-dtd", false},
      {"", false},
      {"texts/html", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsTextType(c.type), c.text) << c.type;
}

TEST(MakeBoundary, IsSafeAndDiffersEachTime) {
  const std::string a = MakeBoundary();
  const std::string b = MakeBoundary();
  EXPECT_NE(a, b);
  for (const std::string& boundary : {a, b}) {
    EXPECT_TRUE(boundary.starts_with("----=_webcrate_")) << boundary;
    EXPECT_LE(boundary.size(), 70u);  // RFC 2046 limit
    // The allowed set is the prefix's characters plus lower-case hex digits. The pair "=_" in the
    // prefix cannot occur in quoted-printable or base64 output, so no encoded body can contain the
    // boundary.
    EXPECT_EQ(boundary.find_first_not_of("-=_webcrat0123456789abcdef"), std::string::npos);
  }
}

}  // namespace
}  // namespace webcrate::mhtml
