#include "capture/text/Utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace webcrate::text {
namespace {

constexpr const char* R = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

struct Decoded {
  std::string text;  // the input re-encoded, malformed parts as U+FFFD
  int invalid = 0;   // how many U+FFFD came from malformed input
};

Decoded DecodeAll(std::string_view bytes) {
  Decoded out;
  for (size_t at = 0; at < bytes.size();) {
    const DecodedCodePoint d = DecodeUtf8(bytes, at);
    EXPECT_GE(d.length, 1u);
    EXPECT_LE(at + d.length, bytes.size());
    AppendUtf8(out.text, d.code_point);
    if (!d.valid) {
      EXPECT_EQ(d.code_point, kReplacementCharacter);
      ++out.invalid;
    }
    at += d.length;
  }
  return out;
}

// Each malformed sequence becomes one U+FFFD for its longest start that
// could still have become a character, so what follows it is kept.
TEST(DecodeUtf8, OneReplacementPerMaximalSubpart) {
  const struct {
    const char* name;
    std::string bytes;
    std::string text;
    int invalid;
  } cases[] = {
      {"ascii", "abc", "abc", 0},
      {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 0},
      {"largest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", 0},
      {"U+FFFF is a character", "\xEF\xBF\xBF", "\xEF\xBF\xBF", 0},
      // The example of the Unicode Standard (chapter 3, "U+FFFD
      // substitution of maximal subparts") that the Encoding Standard's
      // decoder follows.
      {"mixed truncations", "a\xF1\x80\x80\xE1\x80\xC2" "b\x80" "c\x80\xBF" "d",
       std::string("a") + R + R + R + "b" + R + "c" + R + R + "d", 6},
      {"lone continuation bytes", "\x80\xBF", std::string(R) + R, 2},
      {"overlong two bytes", "\xC0\xAF", std::string(R) + R, 2},
      {"overlong three bytes", "\xE0\x80\xAF", std::string(R) + R + R, 3},
      {"overlong four bytes", "\xF0\x80\x80\xAF", std::string(R) + R + R + R, 4},
      {"encoded surrogate", "\xED\xA0\x80", std::string(R) + R + R, 3},
      {"above U+10FFFF", "\xF4\x90\x80\x80", std::string(R) + R + R + R, 4},
      {"lead bytes never used", "\xF5\xFE\xFF", std::string(R) + R + R, 3},
      {"three-byte sequence cut by ascii", "\xE2\x82" "A", std::string(R) + "A", 1},
      {"four-byte sequence cut at the end", "x\xF0\x9F\x98", std::string("x") + R, 1},
      {"lead byte at the end", "x\xC3", std::string("x") + R, 1},
      {"new lead byte inside a sequence", "\xE2\xC3\xA9", std::string(R) + "\xC3\xA9", 1},
  };
  for (const auto& c : cases) {
    const Decoded got = DecodeAll(c.bytes);
    EXPECT_EQ(got.text, c.text) << c.name;
    EXPECT_EQ(got.invalid, c.invalid) << c.name;
  }
}

TEST(AppendUtf8, ShortestFormAtEachLengthBoundary) {
  const struct {
    char32_t code_point;
    std::string bytes;
  } cases[] = {
      {0x00, std::string(1, '\0')},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFD, "\xEF\xBF\xBD"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    std::string out = "<";
    AppendUtf8(out, c.code_point);
    EXPECT_EQ(out, "<" + c.bytes) << std::hex << static_cast<unsigned>(c.code_point);
    // And it reads back as the same code point.
    const DecodedCodePoint back = DecodeUtf8(out, 1);
    EXPECT_TRUE(back.valid);
    EXPECT_EQ(back.code_point, c.code_point);
    EXPECT_EQ(back.length, c.bytes.size());
  }
}

}  // namespace
}  // namespace webcrate::text
