#include <array>
#include <cstring>

#include "capture/mhtml/EncodedSize.h"
#include "capture/mhtml/Encoders.h"
#include "capture/text/Ascii.h"

namespace webcrate::mhtml {
namespace {

// Characters a line may hold before its soft-break "=", which keeps every
// line within 76.
constexpr std::size_t kMaxContent = 75;

// Output width of each byte: 1 when it may stand for itself, 3 for "=XX".
// Space and tab are 1 here; the encoder escapes them when they end a line.
constexpr auto kWidth = [] {
  std::array<unsigned char, 256> width{};
  for (int c = 0; c < 256; ++c) width[c] = (c >= 33 && c <= 126 && c != '=') ? 1 : 3;
  width[' '] = 1;
  width['\t'] = 1;
  return width;
}();

// Each byte's encoding in its first `width` characters, padded to four with
// the width itself in the last, so the loop can copy four at once.
constexpr auto kCode = [] {
  std::array<std::array<char, 4>, 256> code{};
  for (int c = 0; c < 256; ++c) {
    if (kWidth[c] == 1) {
      code[c] = {static_cast<char>(c), 0, 0, 1};
    } else {
      code[c] = {'=', text::HexDigit(c >> 4), text::HexDigit(c & 15), 3};
    }
  }
  return code;
}();

// The encoder always writes four characters and then keeps only as many as
// the byte needs, so the buffer keeps this much room past the bound.
constexpr std::size_t kScratch = 3;

// The helpers take and return the write position by value: a char pointer
// kept in memory would have to be reloaded after every byte stored.
inline char* SoftBreak(char* p) {
  p[0] = '=';
  p[1] = '\r';
  p[2] = '\n';
  return p + 3;
}

inline char* Escape(char* p, unsigned char b) {
  p[0] = '=';
  p[1] = text::HexDigit(b >> 4);
  p[2] = text::HexDigit(b & 15);
  return p + 3;
}

// Trailing whitespace on a line is dropped by decoders, so a space or tab
// that ends up last on a line is taken back and escaped.
inline char* EscapeExposedWhitespace(char* p, std::size_t& col) {
  if (col == 0 || (p[-1] != ' ' && p[-1] != '\t')) return p;
  const auto ws = static_cast<unsigned char>(*--p);
  if (--col + 3 > kMaxContent) {
    p = SoftBreak(p);
    col = 0;
  }
  col += 3;
  return Escape(p, ws);
}

}  // namespace

std::size_t QuotedPrintableSizeBound(std::string_view bytes) {
  // Widths alone suffice: a CR LF pair is charged 6 and writes at most 4,
  // its CRLF and the escape it may force on a space before it.
  std::size_t chars = 0;
  for (const unsigned char b : bytes) chars += kWidth[b];
  // A soft break comes only after at least 73 characters of a line.
  return chars + 3 * (chars / (kMaxContent - 2) + 2);
}

void AppendQuotedPrintable(std::string_view bytes, std::string& out) {
  const std::size_t start = out.size();
  out.resize(start + QuotedPrintableSizeBound(bytes) + kScratch);
  char* p = out.data() + start;
  std::size_t col = 0;

  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = s + bytes.size();
  while (s < end) {
    const unsigned char b = *s;
    if (b == '\r' && end - s >= 2 && s[1] == '\n') {
      p = EscapeExposedWhitespace(p, col);
      p[0] = '\r';
      p[1] = '\n';
      p += 2;
      col = 0;
      s += 2;
      continue;
    }
    const std::size_t width = kCode[b][3];
    if (col + width > kMaxContent) {
      p = SoftBreak(p);
      col = 0;
    }
    // Written the same way for both widths, so mixed text and binary do not
    // cost a mispredicted branch per byte.
    std::memcpy(p, kCode[b].data(), 4);
    p += width;
    col += width;
    ++s;
  }
  // Whatever the last line, a soft break ends the output (Encoders.h).
  p = EscapeExposedWhitespace(p, col);
  p = SoftBreak(p);
  out.resize(p - out.data());
}

}  // namespace webcrate::mhtml
