#include "capture/text/Ascii.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace webcrate::text {
namespace {

TEST(Trim, OnlyTheFiveWebWhitespaceCharacters) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"  a b \t\n", "a b"},
      {"\f\r\n\t x\r", "x"},
      {" \t\r\n\f", ""},
      {"", ""},
      {"a", "a"},
      {"\va\v", "\va\v"},               // vertical tab is not web whitespace
      {"\xC2\xA0" "a", "\xC2\xA0" "a"},  // nor is a no-break space
  };
  for (const auto& c : cases) EXPECT_EQ(Trim(c.in), c.out) << '"' << c.in << '"';
}

// Names compared as HTML, CSS and HTTP compare them: ASCII letters fold,
// nothing else does, and no two different punctuation marks match.
// Short texts are first compared a few bytes at a time: a difference at any
// place, of any length, must still count, and a case difference must not.
TEST(EqualsIgnoringCase, EveryPlaceOfEveryShortLength) {
  for (size_t n = 1; n <= 20; ++n) {
    const std::string text = std::string("abcdefghijklmnopqrst").substr(0, n);
    for (size_t i = 0; i < n; ++i) {
      std::string other = text;
      other[i] = '-';
      EXPECT_FALSE(EqualsIgnoringCase(text, other)) << text << " / " << other;
      other[i] = static_cast<char>(text[i] - 'a' + 'A');
      EXPECT_TRUE(EqualsIgnoringCase(text, other)) << text << " / " << other;
    }
  }
}

TEST(EqualsIgnoringCase, FoldsAsciiLettersOnly) {
  const struct {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"Content-Type", "content-TYPE", true},
      {"", "", true},
      {"a", "ab", false},
      {"ab", "a", false},
      {"[", "{", false},  // 0x5B and 0x7B differ only in the case bit
      {"@", "`", false},
      {"^", "~", false},
      {"\xC3\x89", "\xC3\xA9", false},  // É and é: not ASCII, not folded
      {"k", "\xE2\x84\xAA", false},     // nor the Kelvin sign
      {"Z", "z", true},
      {"a1-_", "A1-_", true},
  };
  for (const auto& c : cases) EXPECT_EQ(EqualsIgnoringCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

TEST(StartsWithIgnoringCase, PrefixOfAnyCase) {
  const struct {
    const char* text;
    const char* prefix;
    bool starts;
  } cases[] = {
      {"DATA:text/plain,x", "data:", true},
      {"data:", "data:", true},
      {"dat", "data:", false},
      {"x", "", true},
      {"{ata:", "[ata:", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StartsWithIgnoringCase(c.text, c.prefix), c.starts) << c.text << " / " << c.prefix;
}

TEST(ToLower, AsciiOnly) {
  EXPECT_EQ(ToLower("Text/HTML; Charset=UTF-8"), "text/html; charset=utf-8");
  EXPECT_EQ(ToLower("\xC3\x89T\xC3\x89"), "\xC3\x89t\xC3\x89");
  EXPECT_EQ(ToLower("[@]"), "[@]");
}

TEST(HexValue, DigitsOfEitherCaseAndNothingBeside) {
  const struct {
    char c;
    int value;
  } cases[] = {
      {'0', 0}, {'9', 9}, {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},
      // The neighbours of each range in ASCII.
      {'/', -1}, {':', -1}, {'`', -1}, {'g', -1}, {'@', -1}, {'G', -1},
      {'\0', -1}, {' ', -1}, {'\xB0', -1}, {'\xE6', -1},
  };
  for (const auto& c : cases) EXPECT_EQ(HexValue(c.c), c.value) << static_cast<int>(c.c);
}

// Every byte against each class written out in full: the neighbours of
// each range ('/', ':', '@', '[', '`', '{') and the bytes from 0x80 on,
// negative as a char, must fall outside.
TEST(AsciiClasses, EveryByteAgainstItsClassWrittenOut) {
  const std::string_view upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const std::string_view lower = "abcdefghijklmnopqrstuvwxyz";
  const std::string_view digits = "0123456789";
  const std::string_view hex = "0123456789abcdefABCDEF";
  const auto in = [](std::string_view set, char c) { return set.find(c) != std::string_view::npos; };
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    EXPECT_EQ(IsAsciiUpper(c), in(upper, c)) << b;
    EXPECT_EQ(IsAsciiLower(c), in(lower, c)) << b;
    EXPECT_EQ(IsAsciiAlpha(c), in(upper, c) || in(lower, c)) << b;
    EXPECT_EQ(IsAsciiDigit(c), in(digits, c)) << b;
    EXPECT_EQ(IsAsciiAlphanumeric(c), in(upper, c) || in(lower, c) || in(digits, c)) << b;
    EXPECT_EQ(IsAsciiHexDigit(c), in(hex, c)) << b;
    EXPECT_EQ(IsAsciiHexDigit(c), HexValue(c) >= 0) << b;
  }
  static_assert(IsAsciiAlpha('q') && !IsAsciiAlpha('[') && IsAsciiHexDigit('F') && !IsAsciiHexDigit('g'));
}

TEST(IsHttpToken, WhatAHeaderMayCarryUnquoted) {
  const struct {
    const char* text;
    bool token;
  } cases[] = {
      {"charset", true},
      {"x-y.z_1~!#$%&'*+^`|", true},
      {"", false},
      {"a b", false},
      {"a\"b", false},
      {"a/b", false},
      {"a;b", false},
      {"a=b", false},
      {"a\r\nb", false},
      {"caf\xC3\xA9", false},
      {"a\x7F", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsHttpToken(c.text), c.token) << c.text;
}

}  // namespace
}  // namespace webcrate::text
