// Reading and writing UTF-8 one code point at a time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace webcrate::text {

constexpr char32_t kReplacementCharacter = 0xFFFD;

struct DecodedCodePoint {
  char32_t code_point = kReplacementCharacter;
  size_t length = 1;   // bytes consumed, at least 1
  bool valid = false;  // false: a malformed sequence, read as U+FFFD
};

// Decodes the sequence at `at` (< text.size()). A malformed one becomes
// U+FFFD covering its maximal valid prefix, at least one byte, as the
// Encoding Standard's UTF-8 decoder reads it.
DecodedCodePoint DecodeUtf8(std::string_view text, size_t at);

// Returns how many bytes it appended.
size_t AppendUtf8(std::string& out, char32_t code_point);

}  // namespace webcrate::text
