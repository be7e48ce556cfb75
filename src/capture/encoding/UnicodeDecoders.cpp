#include "capture/encoding/Decoders.h"

#include <cstdint>
#include <cstring>

#include "capture/text/Utf8.h"

namespace webcrate::encoding {

size_t ValidUtf8Prefix(std::string_view in) {
  size_t at = 0;
  while (at < in.size()) {
    // Plain ASCII is most of any page; skip it eight bytes at a time.
    while (at + 8 <= in.size()) {
      // One load: only the high bits are tested, so byte order does not matter.
      uint64_t word;
      std::memcpy(&word, in.data() + at, sizeof word);
      if (word & 0x8080808080808080ull) break;
      at += 8;
    }
    if (at >= in.size()) break;
    const text::DecodedCodePoint c = text::DecodeUtf8(in, at);
    if (!c.valid) return at;
    at += c.length;
  }
  return in.size();
}

void DecodeUtf8(std::string_view in, size_t from, DecodeOutput& out) {
  size_t at = from;
  while (at < in.size()) {
    const size_t valid = ValidUtf8Prefix(in.substr(at));
    out.PutVerbatim(at, in.substr(at, valid));
    at += valid;
    if (at >= in.size()) break;
    // A malformed sequence is one U+FFFD for its maximal valid prefix.
    const size_t bad = text::DecodeUtf8(in, at).length;
    out.PutError(at, bad);
    at += bad;
  }
}

void DecodeUtf16(std::string_view in, size_t from, bool big_endian, DecodeOutput& out) {
  auto unit_at = [&](size_t i) {
    const char32_t a = static_cast<unsigned char>(in[i]), b = static_cast<unsigned char>(in[i + 1]);
    return big_endian ? (a << 8 | b) : (b << 8 | a);
  };
  size_t at = from;
  while (at + 1 < in.size()) {
    const char32_t unit = unit_at(at);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (at + 3 < in.size()) {
        const char32_t trail = unit_at(at + 2);
        if (trail >= 0xDC00 && trail <= 0xDFFF) {
          out.Put(at, 4, 0x10000 + ((unit - 0xD800) << 10) + (trail - 0xDC00));
          at += 4;
          continue;
        }
        // The unit after a lone lead surrogate is read again on its own.
        out.PutError(at, 2);
        at += 2;
        continue;
      }
      // A lead surrogate at the end, with or without a stray byte after it.
      out.PutError(at, in.size() - at);
      return;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      out.PutError(at, 2);
    } else {
      out.Put(at, 2, unit);
    }
    at += 2;
  }
  if (at < in.size()) out.PutError(at, 1);
}

}  // namespace webcrate::encoding
