#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "capture/mhtml/EncodedSize.h"
#include "capture/mhtml/Encoders.h"
#include "capture/text/Ascii.h"
#include "capture/text/ReleasedPages.h"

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

// Whether a byte is written as "=XX" (width 3 in kWidth), as a plain
// expression rather than a table so the count below runs on whole vectors.
inline unsigned char Escaped(unsigned char b) {
  return static_cast<unsigned char>(((b < 33) & (b != ' ') & (b != '\t')) | (b > 126) | (b == '='));
}

#if defined(__SSE2__)
// 0xFF in each lane whose byte of the 16 at `s` is written "=XX" (Escaped).
inline __m128i EscapedLanes(const unsigned char* s) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  // Signed, bytes 128-255 are negative, so one compare catches them with
  // the controls.
  const __m128i low = _mm_cmplt_epi8(v, _mm_set1_epi8(33));
  const __m128i blank = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\t')));
  const __m128i other = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('=')), _mm_cmpeq_epi8(v, _mm_set1_epi8(127)));
  return _mm_or_si128(_mm_andnot_si128(blank, low), other);
}
#endif

// Bit i set when byte i of the 16 at `s` is written "=XX".
inline unsigned EscapedMask(const unsigned char* s) {
#if defined(__SSE2__)
  return static_cast<unsigned>(_mm_movemask_epi8(EscapedLanes(s)));
#else
  unsigned mask = 0;
  for (unsigned i = 0; i < 16; ++i) mask |= unsigned{Escaped(s[i])} << i;
  return mask;
#endif
}

// How many of the `n` bytes at `s` are written "=XX".
inline std::size_t CountEscaped(const unsigned char* s, std::size_t n) {
  std::size_t count = 0;
  std::size_t at = 0;
#if defined(__SSE2__)
  // Counted in byte lanes, at most 255 vectors before they are summed.
  while (at + 16 <= n) {
    const std::size_t stop = std::min(n - n % 16, at + 255 * 16);
    __m128i lanes = _mm_setzero_si128();
    for (; at < stop; at += 16) lanes = _mm_sub_epi8(lanes, EscapedLanes(s + at));
    const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
  }
#endif
  for (; at < n; ++at) count += Escaped(s[at]);
  return count;
}

// How many of the bytes at `s` (16 of them readable) may stand for
// themselves, up to 16: most of a page is runs of such bytes between an
// "=", a line end or a non-ASCII byte, and each run is copied at once.
inline std::size_t PlainRun(const unsigned char* s) {
  const unsigned mask = EscapedMask(s);
  return mask == 0 ? 16 : static_cast<std::size_t>(__builtin_ctz(mask));
}

// The most one step of the loop below writes: a 16-byte copy of which
// fewer than 16 count, then a CR LF pair after a space that has to be
// taken back, escaped and moved past a soft break (8), or a soft break and
// a four-character copy (7); and the end after the loop.
constexpr std::size_t kMaxStep = 32;

// Input bytes the output grows by at a time, so it stays a little ahead of
// the write position instead of zero-filling the worst case of the whole
// input in a separate pass.
constexpr std::size_t kBlock = 16 * 1024;

}  // namespace

std::size_t QuotedPrintableSizeBound(std::string_view bytes) {
  // Widths alone suffice: a CR LF pair is charged 6 and writes at most 4,
  // its CRLF and the escape it may force on a space before it.
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t escaped = CountEscaped(s, bytes.size());
  const std::size_t chars = bytes.size() + 2 * escaped;
  // A soft break comes only after at least 73 characters of a line; the
  // room for two steps past the end lets the encoder grow inside it.
  return chars + 3 * (chars / (kMaxContent - 2) + 2) + 2 * kMaxStep;
}

namespace {

// `consumed`, when not null, owns `bytes` and has the memory of what is
// encoded given back along the way.
void Encode(std::string_view bytes, std::string& out, std::string* consumed) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = s + bytes.size();
  // Grows the output for the next block of input, within its capacity. A
  // caller that reserved QuotedPrintableSizeBound has room for all of it;
  // otherwise the rest's bound is reserved once, never more than that.
  std::size_t released = 0;
  const auto grow = [&](char* at) {
    const std::size_t read = bytes.size() - (end - s);
    if (consumed && read - released >= text::kReleaseStep) {
      text::ReleasePages(*consumed, released, read);
      released = read;
    }
    const std::size_t used = at - out.data();
    if (out.capacity() < used + 2 * kMaxStep)
      out.reserve(used + QuotedPrintableSizeBound(bytes.substr(bytes.size() - (end - s))));
    const std::size_t ahead = std::min<std::size_t>(end - s, kBlock);
    const std::size_t worst = used + 3 * ahead + 3 * (3 * ahead / (kMaxContent - 2) + 1) + kMaxStep;
    out.resize(std::min(worst, out.capacity()));
    return out.data() + used;
  };
  char* p = grow(out.data() + out.size());
  std::size_t col = 0;

  while (s < end) {
    if (static_cast<std::size_t>(out.data() + out.size() - p) < kMaxStep) p = grow(p);
    if (end - s >= 16) {
      // A run never takes a line past its limit; what stops it, at least
      // one byte before `end`, is handled a byte at a time below.
      const std::size_t run = std::min(PlainRun(s), kMaxContent - col);
      std::memcpy(p, s, 16);
      p += run;
      s += run;
      col += run;
      if (run == 16) continue;
    }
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
  if (static_cast<std::size_t>(out.data() + out.size() - p) < kMaxStep) p = grow(p);
  // Whatever the last line, a soft break ends the output (Encoders.h).
  p = EscapeExposedWhitespace(p, col);
  p = SoftBreak(p);
  out.resize(p - out.data());
}

}  // namespace

void AppendQuotedPrintable(std::string_view bytes, std::string& out) { Encode(bytes, out, nullptr); }

void AppendQuotedPrintableConsuming(std::string&& bytes, std::string& out) {
  Encode(bytes, out, &bytes);
  std::string().swap(bytes);
}

}  // namespace webcrate::mhtml
