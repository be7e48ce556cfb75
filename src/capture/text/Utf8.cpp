/*
 * Converts between UTF-8 bytes and code points, one code point per call. DecodeUtf8 also reports
 * how many bytes it took, which lets a caller walk a string.
 */
#include "capture/text/Utf8.h"

namespace webcrate::text {

DecodedCodePoint DecodeUtf8(std::string_view text, size_t at) {
  // Read without a bounds check, so `at` must be less than text.size().
  const auto b0 = static_cast<unsigned char>(text[at]);
  if (b0 < 0x80) return {b0, 1, true};
  size_t need = 0;
  char32_t cp = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  // C0 and C1 could only begin overlong forms, so two-byte leads start at C2.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no encoded surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return {};
  }
  size_t i = at + 1;
  for (size_t k = 0; k < need; ++k, ++i) {
    if (i >= text.size()) return {kReplacementCharacter, i - at, false};
    const auto b = static_cast<unsigned char>(text[i]);
    // The offending byte is not counted, so decoding can resume on it: E2 82 41 gives length 2 and
    // leaves the 41 to be read as "A".
    if (b < lo || b > hi) return {kReplacementCharacter, i - at, false};
    // The narrowed range holds for the first continuation byte only.
    lo = 0x80;
    hi = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, i - at, true};
}

// Encodes `cp` as given; keeping out surrogates and values above U+10FFFF is up to the caller.
size_t AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out += static_cast<char>(0xF0 | (cp >> 18));
  out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

}  // namespace webcrate::text
