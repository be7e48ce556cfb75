// ASCII-only text helpers. Web formats compare names without regard to
// ASCII case but never fold other characters, so none of these depend on
// the locale.
#pragma once

#include <string>
#include <string_view>

#include "capture/text/WordLoads.h"

namespace webcrate::text {

constexpr char ToLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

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

constexpr bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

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
int HexValue(char c);
// The upper- or lower-case hexadecimal digit for 0-15.
constexpr char HexDigit(unsigned value, bool upper = true) {
  return (upper ? "0123456789ABCDEF" : "0123456789abcdef")[value & 0xF];
}

}  // namespace webcrate::text
