/*
 * Checks how a server's Content-Type value and a body's first bytes become a media type and a
 * charset name. The parsers answer malformed input with an empty string, except
 * MediaTypeOrOctetStream, which gives a generic type. Each test runs a table through one function,
 * and no state passes between cases.
 */
#include "capture/mime/ContentType.h"

#include <gtest/gtest.h>

#include <string>

namespace webcrate::mime {
namespace {

// Case and outer blanks are normalized and parameters dropped; anything that is not a full
// type/subtype pair becomes the generic type, so a caller has a type to write in every case.
TEST(MediaTypeOrOctetStream, NormalizesOrFallsBack) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"text/html", "text/html"},
      {"Image/SVG+XML", "image/svg+xml"},
      {" text/css ; charset=utf-8", "text/css"},
      {"", "application/octet-stream"},
      {"html", "application/octet-stream"},
      {"text/", "application/octet-stream"},
      {"text/ht ml", "application/octet-stream"},
      {"text/html\r\nX-Evil: 1", "application/octet-stream"},
      {"text/h\xC3\xA9", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(MediaTypeOrOctetStream(c.in), c.out) << c.in;
}

// Exactly one slash with a token on each side is required. Blanks are trimmed at the ends but
// refused next to the slash, and a line break rejects the value instead of ending it early.
TEST(MediaTypeOf, EssenceOrNothing) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"text/html", "text/html"},
      {"TEXT/HTML; Charset=UTF-8", "text/html"},
      {"\t text/css \t", "text/css"},
      {"text/html;", "text/html"},
      {"application/vnd.ms-fontobject", "application/vnd.ms-fontobject"},
      {"image/svg+xml;charset=utf-8;x=y", "image/svg+xml"},
      {"", ""},
      {";charset=utf-8", ""},
      {"text", ""},
      {"/html", ""},
      {"text/", ""},
      {"text/html/extra", ""},
      {"text /html", ""},
      {"\"text/html\"", ""},
      {"text/html,text/plain", ""},
      {"text/html\r\nSet-Cookie: a=b", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(MediaTypeOf(c.in), c.out) << c.in;
}

// The charset ends up in an archive part's header, so whatever a server
// sends must come out as a plain token or not at all.
TEST(CharsetFromContentType, UnquotedLowerCaseToken) {
  // The parameter name matches in any case and as a whole, so xcharset is passed over. Quotes come
  // off first, then blanks, then the case is lowered: a quoted " koi8-r " gives koi8-r.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"text/html; charset=UTF-8", "utf-8"},
      {"text/html;charset=Shift_JIS", "shift_jis"},
      {"text/html; charset=\"ISO-8859-1\"", "iso-8859-1"},
      {"text/html; charset='windows-1252'", "windows-1252"},
      {"text/html; CHARSET = utf-8 ", "utf-8"},
      {"text/html; charset=\" koi8-r \"", "koi8-r"},
      {"text/html; foo=bar; charset=euc-jp; q=1", "euc-jp"},
      {"text/html; charset=utf-8; charset=latin1", "utf-8"},  // the first one counts
      {"text/html", ""},
      {"charset=utf-8", ""},  // a type, not a parameter
      {"text/html; charset=", ""},
      {"text/html; charset=\"\"", ""},
      {"text/html; charset", ""},
      {"text/html; xcharset=latin1", ""},
      {"text/html; charset=\"utf-8", ""},  // an unclosed quote is no token
      {"text/html; charset=\"utf 8\"", ""},
      {"text/html; charset=utf-8\r\nX-Evil: 1", ""},
      {"text/html; charset=\"a\r\n b\"", ""},
      {"text/html; charset=caf\xC3\xA9", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CharsetFromContentType(c.in), c.out) << c.in;
}

TEST(CharsetFromBom, Utf8AndUtf16Marks) {
  const struct {
    const char* name;
    // UTF-16 text contains NUL bytes, so those inputs state their length of 4; a plain literal
    // would stop at the first NUL.
    std::string bytes;
    const char* out;
  } cases[] = {
      {"utf-8", "\xEF\xBB\xBF<html>", "utf-8"},
      {"utf-8 bom alone", "\xEF\xBB\xBF", "utf-8"},
      {"utf-16le", std::string("\xFF\xFE<\0", 4), "utf-16le"},
      {"utf-16be", std::string("\xFE\xFF\0<", 4), "utf-16be"},
      {"utf-8 bom cut short", "\xEF\xBB", ""},
      {"one byte", "\xFF", ""},
      {"bom not at the start", " \xEF\xBB\xBF", ""},
      {"no bom", "<html>", ""},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CharsetFromBom(c.bytes), c.out) << c.name;
}

}  // namespace
}  // namespace webcrate::mime
