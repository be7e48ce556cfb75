// ASCII-only text helpers. Web formats compare names without regard to
// ASCII case but never fold other characters, so none of these depend on
// the locale.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace webcrate::text {

constexpr char ToLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ToLower(std::string_view text);

namespace detail {
inline uint64_t LoadBytes(const char* p, size_t n) {
  uint64_t v = 0;
  std::memcpy(&v, p, n);
  return v;
}
// Whether two texts of the same size, at most 16 bytes, hold the same
// bytes: a few loads (two of them overlapping) instead of a loop or a call.
inline bool SameShortBytes(const char* a, const char* b, size_t n) {
  if (n >= 8) return LoadBytes(a, 8) == LoadBytes(b, 8) && LoadBytes(a + n - 8, 8) == LoadBytes(b + n - 8, 8);
  if (n >= 4) return LoadBytes(a, 4) == LoadBytes(b, 4) && LoadBytes(a + n - 4, 4) == LoadBytes(b + n - 4, 4);
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}
}  // namespace detail

// Inline: the scanner compares a tag's name or two at every tag, and names
// are mostly written in the case they are compared with.
inline bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a.size() <= 16 && detail::SameShortBytes(a.data(), b.data(), a.size())) return true;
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
int HexValue(char c);
// The upper- or lower-case hexadecimal digit for 0-15.
constexpr char HexDigit(unsigned value, bool upper = true) {
  return (upper ? "0123456789ABCDEF" : "0123456789abcdef")[value & 0xF];
}

}  // namespace webcrate::text
