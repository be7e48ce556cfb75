// ASCII-only text helpers. Web formats compare names without regard to
// ASCII case but never fold other characters, so none of these depend on
// the locale.
#pragma once

#include <string>
#include <string_view>

#include "capture/text/WordLoads.h"

namespace webcrate::text {

// Character classes, constexpr and inline: the scanner and the CSS
// tokenizer test every byte with them. A byte of 0x80 or more is in none.
constexpr bool IsAsciiUpper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool IsAsciiLower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool IsAsciiAlpha(char c) { return IsAsciiLower(c) || IsAsciiUpper(c); }
constexpr bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool IsAsciiAlphanumeric(char c) { return IsAsciiAlpha(c) || IsAsciiDigit(c); }
constexpr bool IsAsciiHexDigit(char c) {
  return IsAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

constexpr char ToLower(char c) { return IsAsciiUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ToLower(std::string_view text);

// Inline: the scanner compares a tag's name or two at every tag, and names
// are mostly written in the case they are compared with.
inline bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a.size() <= 16 && SameShortBytes(a.data(), b.data(), a.size())) return true;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ToLower(a[i]) != ToLower(b[i])) return false;
  }
  return true;
}
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix);

// Tab, LF, FF, CR and space: the whitespace of HTML, CSS and URLs.
constexpr bool IsAsciiWhitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
// `text` without leading and trailing ASCII whitespace.
std::string_view Trim(std::string_view text);

// A character of an HTTP token (RFC 9110): the names and values a header
// may carry without quoting.
bool IsHttpTokenChar(char c);
bool IsHttpToken(std::string_view text);

// 0-15 for a hexadecimal digit of either case, -1 otherwise.
constexpr int HexValue(char c) {
  if (IsAsciiDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
// The upper- or lower-case hexadecimal digit for 0-15.
constexpr char HexDigit(unsigned value, bool upper = true) {
  return (upper ? "0123456789ABCDEF" : "0123456789abcdef")[value & 0xF];
}

}  // namespace webcrate::text
